// The packer's exit statuses, shared by its commands.
#pragma once

namespace pack {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;  // a bad manifest, a missing file, a damaged container
inline constexpr int kUsage = 2;

}  // namespace pack
