// Golden pictures of what a test window shows, kept in tests/data.
#pragma once

#include "platform/WindowTesting.h"
#include "platform/gfx/PngImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace readerapptest {

// Compares the window with a stored picture; INKVALE_UPDATE_GOLDEN=1 writes it.
inline void expectGolden(platform::HWND window, const std::string& name)
{
    platform::testing::Image shot = platform::testing::backBuffer(window);
    auto bitmap = platform::Bitmap::wrap(shot.pixels.data(), shot.width, shot.height, shot.width * 4);
    ASSERT_TRUE(bitmap);
    const std::string path = std::string(INKVALE_TEST_DATA_DIR) + "/" + name;
    const char* update = std::getenv("INKVALE_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(platform::writePng(*bitmap, path));
    }
    auto golden = platform::readPng(path);
    ASSERT_TRUE(golden) << path;
    EXPECT_EQ(platform::countDifferingPixels(*bitmap, *golden), 0) << path;
}

} // namespace readerapptest
