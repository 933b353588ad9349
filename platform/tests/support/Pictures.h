// Test helpers for the drawing surface: surfaces made from small text
// pictures and read back as text, so that expected pixels can be seen in
// the test itself.
#pragma once

#include "platform/gfx/Surface.h"

#include <memory>
#include <string>

namespace pictures {

// Characters of a picture: '.' white, '#' black, 'o' red, 'b' blue, any
// other colour '?'.
constexpr platform::ColorRef WHITE = 0x00FFFFFF;
constexpr platform::ColorRef BLACK = 0x00000000;
constexpr platform::ColorRef RED = 0x000000FF;
constexpr platform::ColorRef BLUE = 0x00FF0000;

// A memory surface with a width x height bitmap filled white.
std::unique_ptr<platform::Surface> whiteSurface(int width, int height);
// A memory surface drawn from rows of picture characters separated by '\n'.
std::unique_ptr<platform::Surface> fromPicture(const std::string& rows);
// The surface's bitmap as picture rows, each ending in '\n'.
std::string picture(const platform::Surface& s);
// A surface of random colours from the seed.
std::unique_ptr<platform::Surface> randomSurface(int width, int height, unsigned seed);
// Every pixel of the two bitmaps, for equality checks.
std::string dump(const platform::Surface& s);

} // namespace pictures
