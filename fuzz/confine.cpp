// Write confinement through Landlock: one ruleset that handles every kind of change to the
// file system and allows it beneath the named directories only.
#include "confine.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

// Newer kernels than the headers know may confine truncation too.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace fuzzing {
namespace {

// What a change to the file system is, by the ruleset version that first knows it.
uint64_t ChangesKnownTo(long version) {
  uint64_t changes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                     LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                     LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                     LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (version >= 2) changes |= LANDLOCK_ACCESS_FS_REFER;
  if (version >= 3) changes |= LANDLOCK_ACCESS_FS_TRUNCATE;
  return changes;
}

}  // namespace

bool ConfineWritesTo(const std::vector<std::string>& directories) {
  const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version < 1) return false;
  landlock_ruleset_attr ruleset{};
  ruleset.handled_access_fs = ChangesKnownTo(version);
  const int rules = static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
  if (rules < 0) return false;
  bool confined = true;
  for (const std::string& directory : directories) {
    const int beneath = open(directory.c_str(), O_PATH | O_CLOEXEC);
    if (beneath < 0) {
      std::fprintf(stderr, "confine: cannot open %s\n", directory.c_str());
      confined = false;
      break;
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = ruleset.handled_access_fs;
    rule.parent_fd = beneath;
    if (syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) confined = false;
    close(beneath);
    if (!confined) break;
  }
  confined =
      confined && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, rules, 0) == 0;
  close(rules);
  return confined;
}

}  // namespace fuzzing
