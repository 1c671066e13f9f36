/*
 * Builds 80-column screens of character and attribute pairs, and answers each input byte with one
 * fixed frame on standard output.
 */
#include "full_screens.h"

#include <unistd.h>

#include "support/container_builder.h"

namespace bench {

std::string Screen(int variant) {
  std::string cells;
  for (int cell = 0; cell < 2000; ++cell) {
    const int row = cell / 80;
    cells.push_back(static_cast<char>(variant == 0 ? 'A' + (cell % 26) : 'a' + (cell % 26)));
    // The low hex digit is 8 to 15 for variant 0, otherwise 0 to 7, so attributes never match:
    // cell 0 gets 0x0F against 0x70.
    cells.push_back(
        static_cast<char>(variant == 0 ? 0x10 * (row % 8) + 0x0F - (cell % 8) : 0x70 - 0x10 * (row % 8) + (cell % 8)));
  }
  return testing_support::ScreenImage(cells);
}

int EchoFrames(size_t bytes) {
  const std::string frame(bytes, 'x');
  char key = 0;
  while (read(STDIN_FILENO, &key, 1) == 1 && key != '\x18') {
    for (size_t done = 0; done < frame.size();) {
      const ssize_t n = write(STDOUT_FILENO, frame.data() + done, frame.size() - done);
      if (n <= 0) return 1;
      done += static_cast<size_t>(n);
    }
  }
  return 0;
}

}  // namespace bench
