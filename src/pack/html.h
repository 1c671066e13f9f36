// Publishing a presentation as one web page: every screen entry drawn in the VGA palette
// with the code page's glyphs, and the key table in words.
#pragma once

#include <ostream>
#include <string>

#include "pack/source.h"

namespace pack {

// Text for a page, or for an attribute in double quotes: & < > and " as their references.
std::string Escaped(const std::string& utf8);

// The whole page: self-contained (styles inline, no scripts, no other files); every text
// from the source is escaped. `title` names the source.
std::string PresentationPage(const Presentation& presentation, const std::string& title);

// wadpack html SOURCE OUT.html
int Html(const std::string& source, const std::string& outPath, std::ostream& err);

}  // namespace pack
