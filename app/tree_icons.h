// The pictures of the file tree as plain pixels, so that a window of any
// toolkit draws the same node icons and tick boxes: 16 x 16, row by row from
// the top, each pixel 0xAARRGGBB (not premultiplied; alpha 0 or 255).
#pragma once

#include <array>
#include <cstdint>

#include "app/layout.h"

namespace quillgate {

using IconPixels = std::array<std::uint32_t, kIconSize * kIconSize>;

// ClassIml, indexed by ClassIcon: a document page (white sheet, grey text
// lines, folded top-right corner, black outline, grey shadow), a closed
// yellow folder, an open yellow folder.
std::array<IconPixels, 3> ClassImlPixels();

// StateIml, indexed by CheckState: an empty tick box (0, never drawn, and
// Unchecked), a black tick (Checked), a grey tick on a grey dotted ground
// (PartlyChecked). Each box shows only its sunken top and left edges: grey
// outside, black inside.
//   StateImlPixels()[1][2 * 16 + 2] == 0xFF808080  (the grey outer corner)
std::array<IconPixels, 4> StateImlPixels();

}  // namespace quillgate
