// Linux calls that the module's C library lacks, as a kernel without them answers: the callers
// already take the way they take there. Random bits come from the browser's generator, and a
// sleep gives the page its turn (the C library's spins, and the page would show nothing).
#include <emscripten.h>
#include <errno.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// The timed pause sleeps here: the module is suspended and the page draws the frame before it.
int nanosleep(const timespec* wait, timespec* left) {
  if (wait->tv_sec < 0 || wait->tv_nsec < 0 || wait->tv_nsec >= 1000000000L) {
    errno = EINVAL;
    return -1;
  }
  emscripten_sleep(static_cast<unsigned>(wait->tv_sec * 1000 + (wait->tv_nsec + 999999) / 1000000));
  if (left != nullptr) *left = timespec{0, 0};
  return 0;
}

// Copies file to file in the kernel; refused, the copy goes piece by piece.
ssize_t copy_file_range(int, off_t*, int, off_t*, size_t, unsigned) {
  errno = ENOSYS;
  return -1;
}

// getentropy gives at most 256 bytes a call.
ssize_t getrandom(void* buffer, size_t length, unsigned) {
  auto* at = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < length) {
    const size_t piece = length - done < 256 ? length - done : 256;
    if (getentropy(at + done, piece) != 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += piece;
  }
  return static_cast<ssize_t>(done);
}

}  // extern "C"
