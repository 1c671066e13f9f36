// Screen images into the console model.
#include "console/screen_image.h"

#include <algorithm>

#include "console/console.h"

namespace console {

// Clips the image's data to the part that lands on the screen and writes that part in one call.
void PlaceScreenImage(const wad::ImageHeader& header, const char* data, int64_t present) {
  const int64_t start = wad::ImageStart(header);
  const int64_t first = std::max<int64_t>(0, -start);
  // With start 3900 and 200 bytes present, last is 100; with start -160, first is 160.
  const int64_t last = std::min<int64_t>(present, wad::kScreenBytes - start);
  // Fails when no data is present or the image lies wholly off the screen.
  if (first < last) {
    PutScreenBytes(static_cast<int>(start + first), reinterpret_cast<const uint8_t*>(data + first),
                   static_cast<int>(last - first));
  }
}

}  // namespace console
