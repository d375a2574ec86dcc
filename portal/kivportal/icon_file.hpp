// Small icon files made in code for the demo plant and the self-test
// fixture: one file with a 16x16 and a 32x32 image, 4 bits per pixel, a
// 16-colour palette and a transparency mask.
#pragma once

#include <cstdint>

#include "kiv/variant.hpp"

namespace kiv::portal {

enum class IconShape { Square, Circle, Diamond, Triangle };

// color: a palette index 1..15 of the standard 16-colour palette; the shape
// is drawn in it with a black outline on a transparent background.
Bytes MakeIconFile(IconShape shape, int color);

struct IconImages {
  Bytes normal, selected, large;
};
// The three images of one configured icon: the shape in color, selected in
// the colour's bright or dark counterpart.
IconImages MakeIconImages(IconShape shape, int color);

}  // namespace kiv::portal
