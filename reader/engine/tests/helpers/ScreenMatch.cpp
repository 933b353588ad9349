// Waits until the screen of the display named by DISPLAY shows a picture
// at a place: ScreenMatch PICTURE.png X Y. Gives up after 10 s.
// Exit 0: it shows; 2: bad arguments or picture; 3: it does not.
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/PngImage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const std::shared_ptr<platform::Bitmap> expected = platform::readPng(argv[1]);
    if (!expected)
        return 2;
    const int32_t x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const platform::RECT area{x, y, x + expected->width(), y + expected->height()};
    int64_t differing = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        platform::testing::Image shown = platform::testing::screenImage(area);
        if (shown.width == expected->width() && shown.height == expected->height()) {
            std::shared_ptr<platform::Bitmap> screen =
                platform::Bitmap::wrap(shown.pixels.data(), shown.width, shown.height, shown.width * 4);
            if (screen && (differing = platform::countDifferingPixels(*screen, *expected)) == 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("differing pixels: %lld\n", static_cast<long long>(differing));
    return differing == 0 ? 0 : 3;
}
