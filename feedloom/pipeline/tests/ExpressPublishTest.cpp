// Express publication: the book path rule, the type by the source's
// extension, the book read back by the reader's engine, and the refusals.
#include "feedloom/pipeline/ExpressPublish.h"

#include "platform/tests/support/TempRoot.h"
#include "reader/engine/Book.h"
#include "reader/engine/tests/support/BookFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace feedloom {
namespace {

// The second row holds ".prc" in its middle and comes back unchanged, so the rule asks whether the
// path contains the ending, not whether it closes with it. The third shows that another extension
// isn't replaced: ".pdb" stays and ".prc" goes behind it.
TEST(ExpressPublish, TheBookPathGetsPrcUnlessItHoldsIt)
{
    struct Case {
        const char* given;
        const char* book;
    } cases[] = {
        {"c:\\out\\news", "c:\\out\\news.prc"},
        {"c:\\out\\news.prc.bak", "c:\\out\\news.prc.bak"},
        {"/out/news.pdb", "/out/news.pdb.prc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expressBookPath(c.given), c.book) << c.given;
}

TEST(ExpressPublish, TheTypeFollowsTheExtensionAndTheBookOpens)
{
    platformtest::TempRoot root;
    struct Case {
        const char* source;
        std::string bytes;
        const char* book;
        int32_t type;
        std::string text; // "" : no text expected
        const char* title;
    } cases[] = {
        {"story.HTML", "<html><body><p>Once upon a time.</p></body></html>", "story", 518, "Once upon a time.", "story"},
        {"notes.TXT", "plain words\r\n", "notes", 517, "plain words\r\n", "notes"},
        {"notes.rtf", "{\\rtf1 words}", "rtf", 517, "", "notes"},
    };
    // The book path is given without an extension and looked up with ".prc" added, so this loop
    // leans on the path rule tested above. Upper-case ".HTML" must still give type 518, while
    // ".TXT" and ".rtf" both give 517. An ASSERT that fails leaves the whole test, so later rows
    // don't run.
    for (const Case& c : cases) {
        platformtest::writeText(root / c.source, c.bytes);
        std::string error;
        ASSERT_TRUE(expressPublish(root / c.source, root / c.book, &error)) << c.source << ": " << error;
        const std::string book = root / (std::string(c.book) + ".prc");
        ASSERT_TRUE(std::filesystem::exists(book)) << c.source;
        std::unique_ptr<foundation::PalmDatabase> database(
            engine::testing::openDatabase(book, engine::testing::Access::Mapped));
        ASSERT_NE(database, nullptr) << c.source;
        int32_t type = 0, codePage = 0;
        foundation::String title;
        // The title call answers false here and still fills in the type, which starts at 0 and is
        // compared on the next line.
        EXPECT_FALSE(engine::readBookTitle(*database, type, codePage, title)) << c.source;
        EXPECT_EQ(type, c.type) << c.source;
        engine::Book opened;
        // release() empties the unique_ptr, so whatever needs the database itself, like the type
        // check above, has to come before this call.
        ASSERT_EQ(opened.open(database.release(), true, nullptr, 1252, 1252), engine::BOOK_OK) << c.source;
        const std::string text = engine::testing::readText(opened);
        // The rtf row has no expected text. Its check is turned round: "words" from the source
        // must not be found in the book.
        if (c.text.empty())
            EXPECT_EQ(text.find("words"), std::string::npos) << c.source;
        else
            EXPECT_NE(text.find(c.text), std::string::npos) << c.source << ": " << text;
    }
}

// Each word of a UTF-8 source reaches the book in code page 1252.
TEST(ExpressPublish, Utf8SourcesBecomeTheBooksCodePage)
{
    platformtest::TempRoot root;
    // The literal is split before the e because a hex escape swallows every hex digit that
    // follows: "\x9F" and "e" in one literal would be read as a single number. The sample mixes
    // two-byte letters, the three-byte euro sign and curly quotes, and ends with U+0416, which
    // code page 1252 lacks.
    const std::string words = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5 \xE2\x80\x9Cna\xC3\xAFve\xE2\x80\x9D \xD0\x96uk";
    // Three bytes such as E2 82 AC shrink to the single byte 80 here. The string stops before
    // U+0416, since the rows differ there: HTML sources get the reference "&#1046;" (0x416 is
    // 1046), plain text gets a question mark.
    const std::string asBook = "Gr\xFC\xDF" "e \x80 5 \x93na\xEFve\x94 ";
    struct Case {
        const char* source;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"meta.htm", "<html><head><meta charset=\"utf-8\"></head><body><p>" + words + "</p></body></html>",
            asBook + "&#1046;uk"},
        {"equiv.htm",
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head><body><p>" +
                words + "</p></body></html>",
            asBook + "&#1046;uk"},
        {"marked.htm", "\xEF\xBB\xBF<html><body><p>" + words + "</p></body></html>", asBook + "&#1046;uk"},
        {"undeclared.html", "<html><body><p>" + words + "</p></body></html>", asBook + "&#1046;uk"},
        {"marked.txt", "\xEF\xBB\xBF" + words + "\r\n", asBook + "?uk\r\n"},
        {"undeclared.txt", words + "\r\n", asBook + "?uk\r\n"},
        // Declared otherwise, or not UTF-8 at all: the bytes as they stand.
        {"latin.htm", "<html><head><meta charset=iso-8859-1></head><body><p>Gr\xC3\xBC</p></body></html>",
            "Gr\xC3\xBC"},
        {"ansi.txt", "Gr\xFC\xDF" "e \x80\r\n", "Gr\xFC\xDF" "e \x80\r\n"},
    };
    for (const Case& c : cases) {
        platformtest::writeText(root / c.source, c.bytes);
        std::string error;
        // The rows all publish to the same book.prc, so each one replaces the book before it.
        // "opened" lives inside the loop body and is destroyed before the next row writes that
        // file.
        ASSERT_TRUE(expressPublish(root / c.source, root / "book", &error)) << c.source << ": " << error;
        engine::Book opened;
        ASSERT_EQ(opened.open(engine::testing::openDatabase(root / "book.prc", engine::testing::Access::Mapped), true,
                      nullptr, 1252, 1252),
            engine::BOOK_OK)
            << c.source;
        const std::string text = engine::testing::readText(opened);
        EXPECT_NE(text.find(c.text), std::string::npos) << c.source << ": " << text;
        // C3 BC C3 is the u-umlaut followed by the first byte of the sharp s, as they stand in the
        // UTF-8 sample; finding it would mean that bytes went through unconverted. The latin.htm
        // row keeps its C3 BC but has "<" behind it, so it passes as well.
        EXPECT_EQ(text.find("\xC3\xBC\xC3"), std::string::npos) << c.source;
    }
}

TEST(ExpressPublish, RelativePathsAreTakenFromTheCurrentFolder)
{
    platformtest::TempRoot root;
    std::filesystem::create_directories(root / "src");
    platformtest::writeText(root / "src/index.html", "<html><body><p>Relative words.</p></body></html>");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(root.path());
    std::string error;
    const bool published = expressPublish("src/index.html", "out", &error);
    // The current folder belongs to the whole process. It is put back before the ASSERT below,
    // which would otherwise leave the test with the process still inside the temporary folder.
    std::filesystem::current_path(before);
    ASSERT_TRUE(published) << error;
    engine::Book opened;
    ASSERT_EQ(opened.open(engine::testing::openDatabase(root / "out.prc", engine::testing::Access::Mapped), true, nullptr,
                  1252, 1252),
        engine::BOOK_OK);
    EXPECT_NE(engine::testing::readText(opened).find("Relative words."), std::string::npos);
}

TEST(ExpressPublish, EmptyPathsAndFailuresAreRefused)
{
    platformtest::TempRoot root;
    platformtest::writeText(root / "a.txt", "x");
    std::string error;
    EXPECT_FALSE(expressPublish("", root / "a", &error));
    EXPECT_FALSE(expressPublish(root / "a.txt", "", &error));
    EXPECT_FALSE(std::filesystem::exists(root / ".prc"));
    // A book folder that does not exist: the publisher's failure is told.
    error.clear();
    // The error text was cleared just before, so what the next line finds in it can come from this
    // call alone and not from the two refusals above.
    EXPECT_FALSE(expressPublish(root / "a.txt", root / "missing/folder/a", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(expressPublish(root / "none.txt", root / "b", &error));
}

} // namespace
} // namespace feedloom
