// Plays recorded terminal output into the headless xterm.js and prints its screen at given
// byte offsets, in the form of vterm_reader.c.
//
//   node xterm_reader.js MODULES ROWS COLUMNS FILE OFFSET...
//
// MODULES is the node_modules directory that holds @xterm/headless.
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, rowsText, columnsText, file, ...offsets] = process.argv.slice(2);
const { Terminal } = require(path.join(modules, '@xterm', 'headless'));
const rows = Number(rowsText);
const columns = Number(columnsText);
const terminal = new Terminal({ rows, cols: columns, allowProposedApi: true, scrollback: 0 });
const bytes = fs.readFileSync(file);

function colour(cell, foreground) {
  if (foreground ? cell.isFgDefault() : cell.isBgDefault()) return 'd';
  const value = foreground ? cell.getFgColor() : cell.getBgColor();
  if (foreground ? cell.isFgPalette() : cell.isBgPalette()) return 'i' + value;
  return 'r' + value.toString(16).padStart(6, '0');
}

function screen() {
  const out = [];
  const buffer = terminal.buffer.active;
  for (let row = 0; row < rows; ++row) {
    const line = buffer.getLine(buffer.viewportY + row);
    for (let column = 0; column < columns; ++column) {
      const cell = line.getCell(column);
      const chars = cell.getChars();
      const code = chars === '' ? 0x20 : chars.codePointAt(0);
      out.push(code.toString(16) + ' ' + colour(cell, true) + ' ' + colour(cell, false) + ' ' +
               (cell.isBlink() ? 1 : 0));
    }
  }
  out.push('end');
  return out.join('\n') + '\n';
}

async function main() {
  let done = 0;
  let printed = '';
  for (const text of offsets) {
    const offset = Number(text);
    if (offset > done) {
      await new Promise((resolve) => terminal.write(bytes.subarray(done, offset), resolve));
      done = offset;
    }
    printed += screen();
  }
  process.stdout.write(printed);
}

main().catch((error) => {
  process.stderr.write(String(error) + '\n');
  process.exit(1);
});
