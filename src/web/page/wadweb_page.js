// The page: the terminal emulator, 80 x 25, and the player's module on it. The module writes
// the presenter's frames (UTF-8 and control sequences, as to a terminal) and waits for the
// bytes the emulator sends for keys; exports come back as downloads. The container is the
// file named by the body's data-container, beside this page.
'use strict';
(function () {
  const body = document.body;
  const containerName = body.dataset.container;
  const status = document.getElementById('status');

  const term = new Terminal({
    cols: 80,
    rows: 25,
    scrollback: 0,
    cursorStyle: 'underline',
    cursorBlink: true,
    fontFamily: 'monospace',
    fontSize: 16,
    // The page's text is the screen's, for screen readers (and for the tests that read it).
    screenReaderMode: true,
    // The player gives every cell its colours; these are only the emulator's defaults.
    theme: { background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa' },
  });
  term.open(document.getElementById('terminal'));
  term.focus();

  // Key bytes the module has not taken yet, and the wait it is suspended in, if any.
  const encoder = new TextEncoder();
  let waiting = [];
  let wake = null;
  let playing = false;
  let atEnd = false;

  term.onData(function (data) {
    if (atEnd) {
      if (data === '\r') playAgain();
      return;
    }
    if (!playing) return;
    waiting.push(encoder.encode(data));
    if (wake !== null) wake(1);
  });

  const page = {
    write: function (bytes) { term.write(bytes); },
    waitForBytes: function (milliseconds) {
      if (waiting.length > 0) return Promise.resolve(1);
      return new Promise(function (resolve) {
        const timer = milliseconds >= 0 ? setTimeout(function () { wake(0); }, milliseconds) : null;
        wake = function (value) {
          if (timer !== null) clearTimeout(timer);
          wake = null;
          resolve(value);
        };
      });
    },
    hasBytes: function () { return waiting.length > 0; },
    // One piece as the emulator sent it (a key's whole sequence), or its first `room` bytes.
    takeBytes: function (room) {
      if (waiting.length === 0) return new Uint8Array(0);
      const piece = waiting[0];
      if (piece.length <= room) {
        waiting.shift();
        return piece;
      }
      waiting[0] = piece.subarray(room);
      return piece.subarray(0, room);
    },
    download: function (name, bytes) {
      const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
    },
  };

  let module = null;

  function say(text, withButton) {
    status.textContent = text;
    if (withButton) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = 'Play again';
      button.addEventListener('click', playAgain);
      status.appendChild(button);
    }
  }

  async function play() {
    waiting = [];
    atEnd = false;
    playing = true;
    say('', false);
    const exitStatus = await module.ccall('wadweb_play', 'number', ['string'], [containerName], { async: true });
    playing = false;
    atEnd = true;
    // Where the shell's prompt would come after the exit screen: the line to play again.
    term.write('\x1b[0mPress Enter to play again.');
    say(exitStatus === 0 ? 'The presentation ended.' : 'The presentation ended with status ' + exitStatus + '.', true);
    document.dispatchEvent(new CustomEvent('wadweb-ended', { detail: exitStatus }));
  }

  function playAgain() {
    if (!atEnd) return;
    term.reset();
    term.focus();
    play();
  }

  async function start() {
    const response = await fetch(encodeURIComponent(containerName));
    if (!response.ok) throw new Error(containerName + ': ' + response.status + ' ' + response.statusText);
    const bytes = new Uint8Array(await response.arrayBuffer());
    module = await WadplayModule({
      wadwebPage: page,
      printErr: function (text) { console.error(text); },
    });
    // Every file the player writes is renamed into place when it is whole: one that is an
    // export, not one of the player's own TempFiles (entries::TempFileName: "ntem" + number +
    // ".$$W"), is offered as a download under its name.
    const FS = module.FS;
    const rename = FS.rename;
    FS.rename = function (from, to) {
      rename(from, to);
      const name = to.slice(to.lastIndexOf('/') + 1);
      if (!/^ntem-?[0-9]+\.\$\$W$/.test(name)) page.download(name, FS.readFile(to));
    };
    FS.mkdir('/presentation');
    FS.chdir('/presentation');
    FS.writeFile(containerName, bytes);
    await play();
  }

  start().catch(function (error) {
    say('The presentation could not be loaded: ' + error.message, false);
  });
})();
