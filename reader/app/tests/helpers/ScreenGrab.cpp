// Writes what the screen of the display named by DISPLAY shows into a file:
// width and height as two 32-bit words, then the pixels (0xFFRRGGBB) row
// by row. Exit 0 when written, 2 when the screen gave no picture.
#include "platform/Window.h"
#include "platform/WindowTesting.h"

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    platform::RECT screen{0, 0, platform::getSystemMetrics(platform::SM_CXSCREEN),
                          platform::getSystemMetrics(platform::SM_CYSCREEN)};
    const platform::testing::Image image = platform::testing::screenImage(screen);
    if (image.width <= 0 || image.height <= 0)
        return 2;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    const uint32_t size[2] = {uint32_t(image.width), uint32_t(image.height)};
    const bool written = std::fwrite(size, sizeof size, 1, out) == 1 &&
                         std::fwrite(image.pixels.data(), 4, image.pixels.size(), out) == image.pixels.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
