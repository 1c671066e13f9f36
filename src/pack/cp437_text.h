// Texts between the author's UTF-8 files and the container's code page 437 bytes.
#pragma once

#include <string>
#include <string_view>

namespace pack {

struct Converted {
  std::string bytes;    // code page 437, complete only when problem is empty
  std::string problem;  // why the text cannot be stored, naming the character and its place
};

// Every character the code page can show is taken, the symbols of codes 1-31 and 127
// (a heart, an arrow) included; control characters, tabs among them, are refused.
Converted ToCp437(std::string_view utf8);

// Each byte as the glyph a cell draws it with.
std::string ToUtf8(std::string_view cp437Bytes);

// The same, but control bytes (a zero byte in a damaged name, say) as \xNN.
std::string Visible(std::string_view cp437Bytes);

// Outside text for a message (a path, a manifest token): UTF-8 characters as they are, but
// control characters (C0, DEL and C1) and bytes that are not UTF-8 as \xNN, byte by byte,
// so that nothing in it can reach the terminal as a control.
std::string VisibleText(std::string_view bytes);

}  // namespace pack
