// The controller's font-name table, its layout and its bars.
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"

#include "foundation/text/CodePage.h"

#include "support/AnsiText.h"

#include <gtest/gtest.h>

#include <string>

using foundation::String;
using reader::ReaderController;

namespace {

using readertest::ansi;
using readertest::text;

// Drives a bare ReaderController without a window through its font table, its layout counter and
// its bar flags. Names get the next free index from 8 up and match without regard to case; layouts
// are counted when bounds change and nothing is frozen; toggled bars are mirrored in the
// preferences.
TEST(ReaderControllerFonts, TheTableStartsWithThreeFaces)
{
    ReaderController c;
    const char* faces[] = {"", "Arial", "Courrier New"};
    for (uint32_t i = 0; i < 3; ++i) {
        // Starts as true so that the false below proves fontEntry wrote it.
        bool bitmap = true;
        std::string name;
        ASSERT_TRUE(c.fontEntry(i, bitmap, name));
        EXPECT_FALSE(bitmap);
        EXPECT_EQ(name, faces[i]);
    }
    bool bitmap;
    std::string name;
    EXPECT_FALSE(c.fontEntry(3, bitmap, name));
}

TEST(ReaderControllerFonts, DocumentFacesFromEightUntilTheTableIsFull)
{
    ReaderController c;
    EXPECT_EQ(c.fontIndexOf(ansi("Georgia")), 8);
    EXPECT_EQ(c.fontIndexOf(ansi("Verdana")), 9);
    EXPECT_EQ(c.fontIndexOf(ansi("GEORGIA")), 8);
    // The faces below 8 are the reader's own, never matched.
    EXPECT_EQ(c.fontIndexOf(ansi("Arial")), 10);
    // Indexes 8 to 10 are taken above, so Face11 gets 11 and so on up to Face255 at 255, which
    // fills the 256 entries.
    for (uint32_t i = 11; i < 256; ++i)
        ASSERT_EQ(c.fontIndexOf(ansi("Face" + std::to_string(i))), i);
    EXPECT_EQ(c.fontCount(), 256u);
    // A full table answers 0 for a new name, while known names are still found.
    EXPECT_EQ(c.fontIndexOf(ansi("One too many")), 0);
    EXPECT_EQ(c.fontIndexOf(ansi("face200")), 200);
}

TEST(ReaderControllerLayout, TheSameBoundsTwiceLayOutOnce)
{
    ReaderController c;
    c.setBounds({0, 0, 400, 300});
    c.setBounds({0, 0, 400, 300});
    EXPECT_EQ(c.layoutCount(), 1u);
    c.setBounds({0, 0, 400, 301});
    EXPECT_EQ(c.layoutCount(), 2u);
    // While frozen, even different bounds leave the count at 2.
    c.layoutFrozen = 1;
    c.setBounds({0, 0, 10, 10});
    EXPECT_EQ(c.layoutCount(), 2u);
}

TEST(ReaderControllerBars, TogglingFollowsTheAllowedFlag)
{
    ReaderController c;
    reader::ReaderPreferences p;
    c.preferences = &p;
    c.showBarsInitially();
    EXPECT_EQ(c.barsShown, 1);
    EXPECT_EQ(p.barsHidden, 0);
    c.toggleBars();
    EXPECT_EQ(c.barsShown, 0);
    EXPECT_EQ(p.barsHidden, 1);
    c.barsAllowed = 0;
    // With bars not allowed a toggle cannot bring them back; setBarsAllowed below turns both flags
    // on.
    c.toggleBars();
    EXPECT_EQ(c.barsShown, 0);
    c.setBarsAllowed(true, true);
    EXPECT_EQ(c.barsShown, 1);
    EXPECT_EQ(c.barsAllowed, 1);
}

} // namespace
