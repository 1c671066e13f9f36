// Trimming and upper-casing of byte texts.
#include "base/text.h"

namespace base {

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
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool ContainsNoCase(const std::string& text, const std::string& word) {
  return UpperCase(text).find(UpperCase(word)) != std::string::npos;
}

}  // namespace base
