/*
 * Sends bitmaps through PNG files and compares the pixels that come back, then tries files that
 * cannot be read or written. The fixture makes a scratch directory before a test body runs and
 * deletes it afterwards. Results are judged by countDifferingPixels and by what readPng and
 * writePng answer.
 */
#include "support/Pictures.h"

#include "platform/gfx/PngImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace platform;
using namespace pictures;

class PngImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep parallel runs out of each other's directory.
        dir = std::filesystem::temp_directory_path() /
              ("inkvale-png-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(PngImageTest, WrittenPictureReadsBackAndComparesEqual)
{
    auto s = randomSurface(17, 9, 3);
    ASSERT_TRUE(writePng(*s->bitmap(), file("shot.png")));
    auto back = readPng(file("shot.png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(countDifferingPixels(*s->bitmap(), *back), 0);
    // One flipped bit in each of two pixels, the second in the far corner of 17 by 9, must count
    // as 2.
    s->setPixel(4, 4, s->getPixel(4, 4) ^ 1);
    s->setPixel(16, 8, s->getPixel(16, 8) ^ 0x800000);
    EXPECT_EQ(countDifferingPixels(*s->bitmap(), *back), 2);
    auto other = whiteSurface(17, 8);
    EXPECT_EQ(countDifferingPixels(*other->bitmap(), *back), -1);
}

TEST_F(PngImageTest, PaletteBitmapsGoOutAsTheirColours)
{
    DibInfo info;
    info.width = 2;
    info.height = 1;
    // The entry's bytes run blue, green, red, so index 1 is red.
    info.colors[1] = {0, 0, 255, 0};
    uint8_t* bits = nullptr;
    auto dib = Bitmap::createDibSection(info, &bits);
    ASSERT_TRUE(dib);
    bits[1] = 1;
    ASSERT_TRUE(writePng(*dib, file("dib.png")));
    auto back = readPng(file("dib.png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixel(0, 0), BLACK);
    EXPECT_EQ(back->pixel(1, 0), RED);
    EXPECT_EQ(countDifferingPixels(*dib, *back), 0);
}

TEST_F(PngImageTest, UnreadableAndUnwritableFilesFailCleanly)
{
    // The signature is genuine, so reading must fail on what follows it; the temporary stream
    // closes before readPng opens the file.
    std::ofstream(file("not.png")) << "\x89PNG\r\n\x1a\n but then nothing sensible";
    EXPECT_FALSE(readPng(file("not.png")));
    EXPECT_FALSE(readPng(file("missing.png")));
    auto s = whiteSurface(2, 2);
    EXPECT_FALSE(writePng(*s->bitmap(), file("no/such/folder/shot.png")));
}

} // namespace
