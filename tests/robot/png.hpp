// Writes pictures as PNG files: 8-bit RGB, unfiltered rows, stored (not
// compressed) deflate blocks, so no compression library is needed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace robot {

// `pixels` holds width × height values 0x00RRGGBB, rows top to bottom.
// True when the whole file was written.
bool write_png(const std::wstring& path, int width, int height,
               const std::vector<std::uint32_t>& pixels);

}  // namespace robot
