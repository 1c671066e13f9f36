// Stored DS2 fields of a first command and the text the behaviour gets from each: one table
// that the player's runs and the packer's listing both answer to.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct StartUpFieldCase {
  const char* what;
  std::string field;                  // the whole 41-byte field as stored (blank filler after it)
  std::optional<std::string> handed;  // the decoded text; none: fault 5 for a behaviour that decodes it
};

inline std::vector<StartUpFieldCase> StartUpFieldCases() {
  const std::string thirtyTwo = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  return {
      {"32 characters: the length byte is a blank", " " + thirtyTwo, thirtyTwo},
      {"a blank at the end of the text goes", "\x06HELLO ", "HELLO"},
      {"blanks at the start stay", "\x04  HI", "  HI"},
      {"zero filler keeps a blank at the end", std::string("\x06HELLO \0", 8), "HELLO "},
      {"a length beyond the text takes none of the trimmed filler",
       "\x09"
       "AB",
       "AB"},
      {"a length of 0", std::string(1, '\0'), ""},
      {"blanks only", std::string(41, ' '), std::nullopt},
  };
}

}  // namespace testing_support
