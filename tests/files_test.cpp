// The one table that turns a refusal of the operating system into a fault number, tested as
// a table: some refusals (a read-only directory for root) cannot be provoked under every user.
#include "host/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "support/fault_of.h"

namespace {

using host::Access;
using testing_support::FaultOf;

TEST(ErrnoFaults, EachRefusalIsTheFaultItMeansForReadingAndForCreating) {
  const struct {
    int error;
    const char* name;
    int whenReading;
    int whenCreating;
  } cases[] = {
      {ENOENT, "ENOENT", 53, 76},
      {ENOTDIR, "ENOTDIR", 76, 76},
      {ENAMETOOLONG, "ENAMETOOLONG", 64, 64},
      {EILSEQ, "EILSEQ", 64, 64},
      {EINVAL, "EINVAL", 64, 64},
      {EACCES, "EACCES", 75, 75},
      {EROFS, "EROFS", 75, 75},
      {EISDIR, "EISDIR", 75, 75},
      {ELOOP, "ELOOP", 75, 75},
      {EEXIST, "EEXIST", 75, 75},
      {EPERM, "EPERM", 70, 70},
      {EBUSY, "EBUSY", 70, 70},
      {ETXTBSY, "ETXTBSY", 70, 70},
      {EAGAIN, "EAGAIN", 70, 70},
      {EMFILE, "EMFILE", 67, 67},
      {ENFILE, "ENFILE", 67, 67},
      {ENOSPC, "ENOSPC", 61, 61},
      {EDQUOT, "EDQUOT", 61, 61},
      {EFBIG, "EFBIG", 61, 61},
      {ENXIO, "ENXIO", 71, 71},
      {ENODEV, "ENODEV", 71, 71},
      {ENOMEDIUM, "ENOMEDIUM", 71, 71},
      {EMEDIUMTYPE, "EMEDIUMTYPE", 72, 72},
      {EBADF, "EBADF", 52, 52},
      {ENOMEM, "ENOMEM", 7, 7},
      {EIO, "EIO (any other)", 57, 57},
      {EXDEV, "EXDEV (any other)", 57, 57},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FaultOf([&] { host::RaiseErrno(c.error, Access::kRead); }), c.whenReading) << c.name << ", reading";
    EXPECT_EQ(FaultOf([&] { host::RaiseErrno(c.error, Access::kCreate); }), c.whenCreating) << c.name << ", creating";
  }
}

// Positions are 32-bit: a read may end on the last one, 2147483647, and not one byte beyond.
TEST(FilePositions, AReadMayEndOnTheLastPositionAndNoFurther) {
  char name[] = "/tmp/wadplay-positions-XXXXXX";
  const int made = mkstemp(name);
  ASSERT_GE(made, 0);
  ASSERT_EQ(write(made, "abc", 3), 3);
  close(made);
  const host::FileHandle file = host::OpenForReading(name);
  const struct {
    int64_t position;
    int64_t count;
    int fault;
  } cases[] = {
      {2147483647, 1, 0},  {2147483646, 2, 0}, {2147483647, 2, 63}, {2147483646, 3, 63},
      {2147483648, 1, 63}, {1, 3, 0},          {0, 1, 63},          {-1, 1, 63},
  };
  for (const auto& c : cases) {
    std::string buffer(static_cast<size_t>(c.count), 'x');
    EXPECT_EQ(FaultOf([&] { host::ReadAt(file, c.position, buffer.data(), c.count); }), c.fault)
        << c.position << " + " << c.count;
    // Past the end of the file a read gives zeros.
    if (c.fault == 0) {
      EXPECT_EQ(buffer, c.position == 1 ? std::string("abc") : std::string(static_cast<size_t>(c.count), '\0'));
    }
  }
  host::Close(file);
  unlink(name);
}

}  // namespace
