// Whether a text can be written to a terminal as it is: UTF-8 with no control character but
// newline, so that no escape sequence, C1 control or stray byte can act on the terminal.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// "" when the text is inert, or what is wrong and at which byte.
inline std::string FirstControl(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::string where = " at byte " + std::to_string(at);
    if (lead == '\n' || (lead >= 0x20 && lead < 0x7F)) {
      ++at;
      continue;
    }
    if (lead < 0x20 || lead == 0x7F) return "control character " + std::to_string(lead) + where;
    const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return "a byte that is not UTF-8" + where;
    char32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return "a byte that is not UTF-8" + where;
      value = (value << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return "a byte that is not UTF-8" + where;
    if (value >= 0x80 && value < 0xA0) return "C1 control " + std::to_string(value) + where;
    at += length;
  }
  return "";
}

}  // namespace testing_support
