// Golden pictures of painted pages: a window's back buffer compared pixel by
// pixel with a PNG committed under tests/data/goldens. With
// INKVALE_WRITE_GOLDENS=1 in the environment the picture is written there
// instead (made once, looked at, committed); a mismatch leaves the picture
// painted in the test's temporary folder for a look.
#pragma once

#include "platform/Window.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/PngImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace engine::testing {

inline std::string goldenPath(const std::string& name)
{
    return std::string(INKVALE_TEST_DATA_DIR "/goldens/") + name + ".png";
}

// The window's back buffer as a bitmap (valid while the window keeps its size).
inline std::shared_ptr<platform::Bitmap> windowPicture(platform::HWND window)
{
    platform::BackBuffer buffer;
    if (!platform::windowBackBuffer(window, &buffer) || !buffer.bits)
        return nullptr;
    return platform::Bitmap::wrap(reinterpret_cast<uint32_t*>(buffer.bits), buffer.width, buffer.height,
                                  buffer.stride);
}

inline ::testing::AssertionResult matchesGolden(const platform::Bitmap& picture, const std::string& name)
{
    const std::string path = goldenPath(name);
    const char* write = std::getenv("INKVALE_WRITE_GOLDENS");
    if (write && *write == '1') {
        if (!platform::writePng(picture, path))
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    std::shared_ptr<platform::Bitmap> golden = platform::readPng(path);
    if (!golden)
        return ::testing::AssertionFailure() << "no golden " << path << " (make it with INKVALE_WRITE_GOLDENS=1)";
    const int64_t differing = platform::countDifferingPixels(picture, *golden);
    if (differing == 0)
        return ::testing::AssertionSuccess();
    const std::string painted = ::testing::TempDir() + name + ".png";
    platform::writePng(picture, painted);
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (differing < 0)
        failure << name << ": " << picture.width() << "x" << picture.height() << " against " << golden->width()
                << "x" << golden->height() << " of " << path;
    else
        failure << name << ": " << differing << " pixels differ from " << path;
    return failure << " (painted: " << painted << ")";
}

inline ::testing::AssertionResult windowMatchesGolden(platform::HWND window, const std::string& name)
{
    std::shared_ptr<platform::Bitmap> picture = windowPicture(window);
    if (!picture)
        return ::testing::AssertionFailure() << "no back buffer";
    return matchesGolden(*picture, name);
}

} // namespace engine::testing
