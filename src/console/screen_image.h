// Placing a screen image on the console.
#pragma once

#include <cstdint>

#include "wad/screen_image.h"

namespace console {

// Puts the `present` data bytes that follow the header on the screen: data byte i lands on
// screen byte start + i, and only screen bytes 0-3999 exist.
void PlaceScreenImage(const wad::ImageHeader& header, const char* data, int64_t present);

}  // namespace console
