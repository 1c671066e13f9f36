// The directory and the key table come from the container in one read each: the last of
// 2000 entries and the last of 99 key records must land in their own slots.
#include <gtest/gtest.h>

#include "support/container_builder.h"
#include "support/player_run.h"

namespace {

using namespace testing_support;

TEST(DirectoryRead, TheLastOfTwoThousandEntriesAndOfNinetyNineKeyRecordsAreUsed) {
  ScratchDirectory scratch;
  std::vector<KeyRecord> keys(99, KeyRecord{'X', 0, "", ""});
  keys.front() = KeyRecord{'Y', 5, "", "one,"};
  keys.back() = KeyRecord{'Z', 5, "", "ninety-nine"};
  std::vector<Entry> entries = {{"KEYDEF", KeyDefData(keys)}};
  for (int i = 2; i < 2000; ++i) entries.push_back({"FILLER", std::string(3, static_cast<char>(i))});
  entries.push_back({"EXITSCRN", FullScreen('E', 0x4E)});

  const RunResult result = RunContainer(Container(entries), {"y", "z", "\x1b"});
  EXPECT_EQ(result.status, 0);
  ASSERT_EQ(result.atReads.size(), 3u);
  // Without a user screen what the records print stays.
  EXPECT_EQ(RowTrimmed(result.atReads[2], 1), "one,ninety-nine");
  EXPECT_EQ(RowTrimmed(result.screen, 1), std::string(80, 'E'));
  EXPECT_EQ(AttributeAt(result.screen, 1, 1), 0x4E);
}

}  // namespace
