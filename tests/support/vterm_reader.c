/* Plays recorded terminal output into libvterm and prints its screen at given byte offsets,
 * one cell a line: code point (hex), foreground, background ("d" default, "iN" indexed,
 * "rRRGGBB"), blink (0 or 1); "end" after each screen.
 *
 *   vterm_reader ROWS COLUMNS FILE OFFSET...
 */
#include <stdio.h>
#include <stdlib.h>
#include <vterm.h>

static void PrintColour(const VTermColor* colour, int foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(colour) : VTERM_COLOR_IS_DEFAULT_BG(colour)) {
    printf("d");
  } else if (VTERM_COLOR_IS_INDEXED(colour)) {
    printf("i%d", colour->indexed.idx);
  } else {
    printf("r%02x%02x%02x", colour->rgb.red, colour->rgb.green, colour->rgb.blue);
  }
}

static void PrintScreen(VTermScreen* screen, int rows, int columns) {
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      VTermScreenCell cell;
      const VTermPos at = {row, column};
      vterm_screen_get_cell(screen, at, &cell);
      printf("%x ", cell.chars[0] == 0 ? 0x20u : (unsigned)cell.chars[0]);
      PrintColour(&cell.fg, 1);
      printf(" ");
      PrintColour(&cell.bg, 0);
      printf(" %d\n", cell.attrs.blink ? 1 : 0);
    }
  }
  printf("end\n");
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: vterm_reader ROWS COLUMNS FILE OFFSET...\n");
    return 2;
  }
  const int rows = atoi(argv[1]);
  const int columns = atoi(argv[2]);
  FILE* file = fopen(argv[3], "rb");
  if (file == NULL) {
    perror(argv[3]);
    return 1;
  }
  VTerm* terminal = vterm_new(rows, columns);
  vterm_set_utf8(terminal, 1);
  VTermScreen* screen = vterm_obtain_screen(terminal);
  vterm_screen_reset(screen, 1);
  long done = 0;
  char buffer[4096];
  for (int k = 4; k < argc; ++k) {
    const long offset = atol(argv[k]);
    while (done < offset) {
      const long want = offset - done < (long)sizeof buffer ? offset - done : (long)sizeof buffer;
      const size_t got = fread(buffer, 1, (size_t)want, file);
      if (got == 0) break;
      vterm_input_write(terminal, buffer, got);
      done += (long)got;
    }
    PrintScreen(screen, rows, columns);
  }
  vterm_free(terminal);
  fclose(file);
  return 0;
}
