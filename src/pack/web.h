// Publishing a presentation as a page that plays it: the player compiled to WebAssembly (the
// web preset's build), a terminal emulator and the container, copied into one directory that
// any static web server serves as it is.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pack {

// The page's files, as the web preset builds them, relative to their directory: index.html is
// a template that names the container and the title.
extern const std::vector<std::string> kWebPageFiles;

// Where the page's files are: installed beside the packer (../share/wadplay/web from its
// directory), in the configured install directory, or in the web preset's build tree; ""
// when none holds them all.
std::string FindWebPage();

// wadpack web [--force] SOURCE DIR: `arguments` are those after "web".
int Web(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace pack
