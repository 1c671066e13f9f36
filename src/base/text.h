// Blank trimming and upper-casing as names and fields are compared: byte-wise, blanks are
// byte 32 only and only the letters a-z have a case.
#pragma once

#include <string>
#include <vector>

namespace base {

// Removes blanks at both ends.
std::string TrimBlanks(const std::string& text);
// Removes blanks at the end only.
std::string TrimTrailingBlanks(const std::string& text);
// Letters a-z only become A-Z.
std::string UpperCase(std::string text);
// Whether word occurs in text, letters a-z and A-Z matching either case.
bool ContainsNoCase(const std::string& text, const std::string& word);
// The lines of a text, each without its "\n" or "\r\n"; a last line without one counts.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace base
