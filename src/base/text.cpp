// Trimming and upper-casing of byte texts.
#include "base/text.h"

#include <utility>

namespace base {

// A text of blanks alone, or an empty one, comes back empty.
std::string TrimTrailingBlanks(const std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : TrimTrailingBlanks(text.substr(first));
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    // A plain range test instead of toupper keeps the result independent of the locale and leaves
    // bytes above 127 alone.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool ContainsNoCase(const std::string& text, const std::string& word) {
  return UpperCase(text).find(UpperCase(word)) != std::string::npos;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // One "\r" goes, so "a\r\n\nb" gives "a", "" and "b".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // After a final "\n" this equals the size and the loop ends, so no empty line is added.
    at = end + 1;
  }
  return lines;
}

}  // namespace base
