// Screenshots and golden images: a bitmap written to and read from a PNG
// file through Qt, and a comparison that counts the pixels that differ.
#pragma once

#include "platform/gfx/Bitmap.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The path is a narrow (1252) path. False when the file cannot be written.
// Opaque, unless keepAlpha: then the pixels' alpha is written too (icons).
bool writePng(const Bitmap& bitmap, const std::string& path, bool keepAlpha = false);
// A 32-bit bitmap of the picture in the file; null when it cannot be read.
std::shared_ptr<Bitmap> readPng(const std::string& path);
// Pixels whose colours differ (alpha ignored); -1 when the sizes differ.
int64_t countDifferingPixels(const Bitmap& a, const Bitmap& b);

} // namespace platform
