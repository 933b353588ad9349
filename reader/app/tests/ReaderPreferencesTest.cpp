// Reader preferences over a real global store: the GPAR round trip, the
// font-size cycle, and what a fresh store gives.
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"

#include "foundation/text/CodePage.h"
#include "foundation/stores/GlobalStore.h"
#include "platform/tests/support/TempRoot.h"

#include "support/AnsiText.h"

#include <gtest/gtest.h>

#include <string>

using foundation::String;
using reader::ReaderController;
using reader::ReaderPreferences;

namespace {

using readertest::ansi;
using readertest::text;

// Each test gets an empty root folder and a store that is not open yet. The store's calls answer
// false on success, so the tests check them with ASSERT_FALSE, while load() and save() of the
// preferences answer true.
class ReaderPreferencesTest : public ::testing::Test {
protected:
    bool openStore() { return store.open(ansi(root / "KTQ_global_configuration.ktq"), false); }
    void reopen()
    {
        ASSERT_FALSE(store.close());
        ASSERT_FALSE(openStore());
    }
    ReaderPreferences loaded()
    {
        ReaderPreferences p;
        // The returned copy still points to the fixture's store and controller, so it may be used
        // as long as the test runs.
        p.globalStore = &store;
        p.controller = &controller;
        EXPECT_TRUE(p.load());
        return p;
    }

    // Declared before the store, so the store is destroyed first, while its folder is still there.
    platformtest::TempRoot root{true};
    foundation::GlobalStore store;
    ReaderController controller;
};

TEST_F(ReaderPreferencesTest, WithoutAStoreNothingLoadsOrSaves)
{
    ReaderPreferences p;
    EXPECT_FALSE(p.load());
    EXPECT_FALSE(p.save());
    // Without a store the preferences keep their defaults and can still be used.
    EXPECT_TRUE(p.usable());
}

TEST_F(ReaderPreferencesTest, EverySavedFieldComesBack)
{
    ASSERT_FALSE(openStore());
    {
        ReaderPreferences p = loaded();
        EXPECT_EQ(p.fresh, 1);
        // The colours and the names differ from one another, so a value loaded into the wrong
        // field is noticed.
        p.textColor.setRgb(1, 2, 3);
        p.linkColor.setRgb(4, 5, 6);
        p.backgroundColor.setRgb(7, 8, 9);
        p.highlightColor.setRgb(10, 11, 12);
        p.modifyColor.setRgb(13, 14, 15);
        p.setFontName(ansi("Georgia"), false);
        p.setFontName(ansi("/fonts/mine.prc"), true);
        p.systemFontSize = 20;
        p.bitmapFontSize = 28;
        p.codePage = 1251;
        p.alignment = 1;
        p.barsHidden = 1;
        p.setMargins({11, 12});
        p.columns = 2;
        p.startWithLibrary = 1;
        p.turnPage = 1;
        p.bitmapFontEnabled = 1;
        p.lastBook = ansi("/books/a.prc");
        p.imagesFile = ansi("/x/images.prc");
        p.dropCapsFile = ansi("/x/caps.prc");
        ASSERT_TRUE(p.save());
    }
    // Closing and opening the store again makes the values come from the file and not from memory.
    reopen();
    // A second controller starts without the fonts set above, so what its table holds below was
    // put there by load().
    ReaderController other;
    ReaderPreferences p;
    p.globalStore = &store;
    p.controller = &other;
    ASSERT_TRUE(p.load());
    EXPECT_EQ(p.fresh, 0);
    // Red is in the lowest byte: setRgb(1, 2, 3) gives 0x030201.
    const std::pair<foundation::Color, uint32_t> colours[] = {
        {p.textColor, 0x030201}, {p.linkColor, 0x060504}, {p.backgroundColor, 0x090807},
        {p.highlightColor, 0x0C0B0A}, {p.modifyColor, 0x0F0E0D}};
    for (const auto& [c, want] : colours)
        EXPECT_EQ(c.value, want);
    EXPECT_EQ(text(p.fontFamily), "Georgia");
    EXPECT_EQ(text(p.bitmapFontFile), "/fonts/mine.prc");
    EXPECT_EQ(p.systemFontSize, 20);
    EXPECT_EQ(p.bitmapFontSize, 28);
    EXPECT_EQ(p.codePage, 1251);
    EXPECT_EQ(p.alignment, 1);
    EXPECT_EQ(p.barsHidden, 1);
    EXPECT_EQ(p.hMargin, 11);
    EXPECT_EQ(p.vMargin, 12);
    EXPECT_EQ(p.columns, 2);
    EXPECT_EQ(p.startWithLibrary, 1);
    EXPECT_EQ(p.turnPage, 1);
    EXPECT_EQ(p.bitmapFontEnabled, 1);
    EXPECT_EQ(text(p.lastBook), "/books/a.prc");
    EXPECT_EQ(text(p.imagesFile), "/x/images.prc");
    EXPECT_EQ(text(p.dropCapsFile), "/x/caps.prc");
    // The body text starts in the system family at its size, and both
    // fonts reach the controller's table.
    EXPECT_EQ(p.fontIndex, reader::FONT_INDEX_SYSTEM);
    EXPECT_EQ(p.fontSize, 20);
    // Starts as true so that the false expected for entry 3 has to be written by the call.
    bool bitmap = true;
    std::string name;
    ASSERT_TRUE(other.fontEntry(3, bitmap, name));
    EXPECT_FALSE(bitmap);
    EXPECT_EQ(name, "Georgia");
    ASSERT_TRUE(other.fontEntry(4, bitmap, name));
    EXPECT_TRUE(bitmap);
    EXPECT_EQ(name, "/fonts/mine.prc");
}

TEST_F(ReaderPreferencesTest, FreshOnlyOnAStoreWithoutAFontName)
{
    ASSERT_FALSE(openStore());
    ReaderPreferences first = loaded();
    EXPECT_EQ(first.fresh, 1);
    EXPECT_EQ(text(first.fontFamily), "Arial");
    // Saving writes the default name "Arial" into the store, and with a font name there the next
    // load is no longer fresh.
    ASSERT_TRUE(first.save());
    reopen();
    EXPECT_EQ(loaded().fresh, 0);
}

TEST_F(ReaderPreferencesTest, ColumnsStoredAsZeroReadAsOne)
{
    ASSERT_FALSE(openStore());
    ASSERT_FALSE(store.setPageLayout(true, false, 30, 20, 0));
    // Loading turns the stored 0 into 1, and saving does the same for a field set to 0, as the raw
    // read of the store below shows.
    EXPECT_EQ(loaded().columns, 1);
    ReaderPreferences p = loaded();
    p.columns = 0;
    ASSERT_TRUE(p.save());
    uint32_t h, v, cols = 0;
    bool justify, flag;
    ASSERT_FALSE(store.pageLayout(&justify, &flag, &h, &v, &cols));
    EXPECT_EQ(cols, 1u);
}

TEST(ReaderPreferencesCycle, SizesWrapRoundTheCycle)
{
    struct Case {
        uint8_t from, asked, want;
        bool changed;
    } cases[] = {
        {32, 34, 16, true},  // past the maximum to the minimum
        {16, 14, 32, true},  // below the minimum to the maximum
        {24, 26, 26, true},
        {24, 24, 24, false},
        {16, 200, 32, true}, // a signed byte: 200 is below the minimum
    };
    for (const Case& c : cases) {
        ReaderPreferences p;
        p.fontSize = c.from;
        EXPECT_EQ(p.setFontSize(c.asked), c.changed) << int(c.asked);
        EXPECT_EQ(p.fontSize, c.want) << int(c.asked);
        // A changed size is also kept as the system font's size. When nothing changes, that field
        // keeps its default of 24.
        EXPECT_EQ(p.systemFontSize, c.changed ? c.want : 24) << int(c.asked);
    }
    ReaderPreferences p;
    p.bitmapFontSize = 18;
    // Switching to the bitmap font takes over its own size of 18. From then on setFontSize writes
    // to bitmapFontSize, and the system size stays at 24.
    p.useBitmapFont(true);
    EXPECT_EQ(p.fontIndex, reader::FONT_INDEX_BITMAP);
    EXPECT_EQ(p.fontSize, 18);
    EXPECT_TRUE(p.setFontSize(20));
    EXPECT_EQ(p.bitmapFontSize, 20);
    EXPECT_EQ(p.systemFontSize, 24);
}

TEST(ReaderPreferencesFontName, EmptyNamesAreNoName)
{
    ReaderPreferences p;
    String name;
    EXPECT_FALSE(p.fontName(name, false));
    p.setFontName(ansi("Verdana"), false);
    ASSERT_TRUE(p.fontName(name, false));
    EXPECT_EQ(text(name), "Verdana");
    // The two names are kept apart: setting the system font's name gives the bitmap font none.
    EXPECT_FALSE(p.fontName(name, true));
}

} // namespace
