// The page-dump tool over real files: a PalmDOC book made by txt2pdbdoc
// shows the words of its text in order over all pages, the page range and
// columns are kept, files that do not open or have no page 1 say why, the
// pages written as pictures are one per page, none blank, and in the test
// font equal to the committed pictures of the same book, and a picture
// beside an HTML file is drawn in its line.
#include "support/BookFixture.h"
#include "support/GoldenImage.h"

#include "foundation/tests/support/ImageFiles.h"

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/PngImage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace engine::testing;

namespace {

// Free of hyphens on purpose: shownWords() takes a hyphen at a line's end as a cut made by the
// layout. The long lines and the empty one make the text wrap and break in several ways.
const char* const STORY =
    "The reader turned another page while the rain fell on the garden.\n"
    "A quiet evening began again with the lamp, the window and the story of characters walking slowly towards "
    "the establishment of an old and remarkable family.\n"
    "\n"
    "Every word of this text must come back from the pages in the order it was written, whatever the width of "
    "the page, the number of its lines or the place where one page ends and the next begins.\n"
    "The reader turned another page while the rain fell on the garden, and the story went on until its end "
    "came with the last words of the book.\n";

// Splits at any white space, so line breaks and runs of spaces in the dump make no difference to a
// comparison.
std::vector<std::string> wordsOf(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Gives an empty string when the file cannot be opened.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tool's printed output taken apart. status stays -1 when the command did not exit normally.
struct Dump {
    int status = -1;
    std::string out;
    std::string err;
    // Page number and start of each "page" line.
    std::vector<std::pair<int, long>> pages;
    // The text of each line box, in order.
    std::vector<std::string> lines;
    // Left edge of the line box at the same index in lines.
    std::vector<int> lineX;
};

class PageDumpTest : public ::testing::Test {
protected:
    // Asks the shell whether the converter is on the path; tests that need a PalmDOC book are
    // skipped without it.
    static bool haveTxt2pdbdoc() { return std::system("command -v txt2pdbdoc >/dev/null 2>&1") == 0; }

    std::string palmDocBook(const std::string& text)
    {
        const std::string source = folder.write("story.txt", Bytes(text.begin(), text.end()));
        const std::string book = (folder.path() / "story.pdb").string();
        const std::string command = "txt2pdbdoc -c 'A Story' '" + source + "' '" + book + "' >/dev/null 2>&1";
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function returning a string. A failed conversion therefore shows up again when the book
        // is dumped.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return book;
    }

    // Runs the tool through the shell with its two output streams in separate files, then reads
    // the page and line records from the first. The arguments go in unquoted, so callers must
    // quote paths themselves.
    Dump run(const std::string& arguments)
    {
        Dump d;
        const auto out = folder.path() / "out.txt", err = folder.path() / "err.txt";
        // The offscreen platform lets the Qt tool run on a machine without a display.
        const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + INKVALE_TOOLS_DIR "/pagedump' " +
                                    arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        // std::system() returns a wait status and not the exit code, so the code has to be taken
        // out with the macros before it can be compared with 1 or 2.
        d.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        d.out = readAll(out);
        d.err = readAll(err);
        std::istringstream in(d.out);
        for (std::string l; std::getline(in, l);) {
            int page = 0, x = 0;
            long start = 0;
            if (std::sscanf(l.c_str(), "page %d start %ld", &page, &start) == 2) {
                d.pages.push_back({page, start});
            } else if (l.rfind("  line ", 0) == 0 && std::sscanf(l.c_str(), "  line %d,", &x) == 1) {
                // The text starts after the first ": "; what comes before it is the line's place.
                // A line without that mark is stored as empty, so lines and lineX keep the same
                // length.
                const size_t colon = l.find(": ");
                d.lines.push_back(colon == std::string::npos ? std::string() : l.substr(colon + 2));
                d.lineX.push_back(x);
            }
        }
        return d;
    }

    // The words of the lines in order; a line ending in a cutting hyphen
    // joins the next line's first word (the texts here have no hyphens).
    static std::vector<std::string> shownWords(const Dump& d)
    {
        // With lines "the charac-" and "ters walking", the hyphen is dropped and no space is
        // added, giving "the characters walking".
        std::string all;
        for (const std::string& l : d.lines) {
            std::string t = l;
            // Trailing spaces go first, or a hyphen followed by a space would not be seen as the
            // last character.
            while (!t.empty() && t.back() == ' ')
                t.pop_back();
            if (!t.empty() && t.back() == '-')
                all += t.substr(0, t.size() - 1);
            else
                all += t + ' ';
        }
        return wordsOf(all);
    }

    BookFolder folder;
};

} // namespace

TEST_F(PageDumpTest, EveryWordOfAPalmDocBookInOrder)
{
    if (!haveTxt2pdbdoc())
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    const std::string book = palmDocBook(STORY);
    // Small, large and narrow pages break the same text at different places, but the words must
    // come out the same.
    for (const char* size : {"300x200", "600x800", "180x400"}) {
        SCOPED_TRACE(size);
        const Dump d = run(std::string("--size ") + size + " --test-font '" + book + "'");
        ASSERT_EQ(d.status, 0) << d.err;
        ASSERT_FALSE(d.pages.empty());
        // Page numbers must run from 1 without gaps, and starts must strictly increase, so no page
        // is empty of text or shown twice.
        for (size_t i = 0; i < d.pages.size(); ++i) {
            EXPECT_EQ(d.pages[i].first, int(i + 1));
            if (i) {
                EXPECT_GT(d.pages[i].second, d.pages[i - 1].second) << "starts increase";
            }
        }
        // Comparing the full lists catches a word that is lost, repeated or out of order at a page
        // border.
        EXPECT_EQ(shownWords(d), wordsOf(STORY));
    }
    // Without several pages the checks on page borders above would prove nothing.
    EXPECT_GT(run("--size 300x200 --test-font '" + book + "'").pages.size(), 1u) << "a small page makes several";
}

TEST_F(PageDumpTest, PageRangesAndColumns)
{
    if (!haveTxt2pdbdoc())
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    const std::string book = palmDocBook(STORY);
    const Dump all = run("--size 300x200 --test-font '" + book + "'");
    ASSERT_EQ(all.status, 0) << all.err;
    // The range 2-3 needs a third page, and the look-ups by index below rely on it.
    ASSERT_GE(all.pages.size(), 3u);
    const Dump some = run("--size 300x200 --pages 2-3 --test-font '" + book + "'");
    ASSERT_EQ(some.status, 0) << some.err;
    ASSERT_EQ(some.pages.size(), 2u);
    // Compares number and start together: the first page of the range is page 2, at index 1 of the
    // full dump. A range must not change where its pages begin.
    EXPECT_EQ(some.pages[0], all.pages[1]);
    EXPECT_EQ(some.pages[1], all.pages[2]);

    // Two columns on a width of 600 put the second one in the right half, so a line starting at
    // 300 or more belongs to it. The words must still read in order, down one column and then the
    // next.
    const Dump two = run("--size 600x200 --columns 2 --test-font '" + book + "'");
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(shownWords(two), wordsOf(STORY));
    bool right = false;
    for (int x : two.lineX)
        right |= x >= 300;
    EXPECT_TRUE(right) << "lines in the second column";
}

TEST_F(PageDumpTest, FilesThatDoNotOpenOrHaveNoFirstPageSayWhy)
{
    // An empty bytes field means the file is not written at all. "page.xyz" holds good HTML under
    // an unknown extension and still does not open, while "nobody.htm" opens but has no body to
    // lay out, hence its different message.
    struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"missing.prc", "", "does not open"},
        {"damaged.prc", "not a Palm database at all, far too short", "does not open"},
        {"page.xyz", "<html><body>x</body></html>", "does not open"},
        {"nobody.htm", "<html><head><title>no body</title></head></html>", "has no page 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = (folder.path() / c.name).string();
        if (!c.bytes.empty())
            path = folder.write(c.name, Bytes(c.bytes.begin(), c.bytes.end()));
        const Dump d = run("'" + path + "'");
        EXPECT_EQ(d.status, 1);
        EXPECT_NE(d.err.find(c.says), std::string::npos) << d.err;
        EXPECT_TRUE(d.pages.empty());
    }
    // Exit code 2 marks a wrong command line, apart from 1 for a book that cannot be shown. The
    // options are refused before the file matters, so x.txt need not exist.
    EXPECT_EQ(run("--size 0x10 x.txt").status, 2) << "a bad option value is a usage error";
    EXPECT_EQ(run("--columns 5 x.txt").status, 2);
}

TEST_F(PageDumpTest, TablesRowsAndCellsArePrinted)
{
    // A web page's table is a table with INLINE or without it.
    for (const char* table : {"<table inline border=1>", "<table border=1>"}) {
        SCOPED_TRACE(table);
        const std::string markup = std::string("<html><body>") + table + "<tr><td>ab</td><td>cdef</td></tr>"
                                   "<tr><td colspan=2>g</td></tr></table></body></html>";
        const std::string page = folder.write("table.htm", Bytes(markup.begin(), markup.end()));
        const Dump d = run("--test-font --size 400x300 '" + page + "'");
        ASSERT_EQ(d.status, 0) << d.err;
        std::vector<std::string> boxes;
        std::istringstream in(d.out);
        for (std::string l; std::getline(in, l);) {
            // Keeps the kind of box and the field after it: in "  row A B" the space after the
            // kind is at 5 and the next at 7, so five characters from 2 give "row A".
            if (l.rfind("  table ", 0) == 0 || l.rfind("  row ", 0) == 0 || l.rfind("  cell ", 0) == 0)
                boxes.push_back(l.substr(2, l.find(' ', l.find(' ', 2) + 1) - 2));
        }
        // Kinds and places: the table at the content's corner, its two rows, three cells.
        ASSERT_EQ(boxes.size(), 6u) << d.out;
        // Boxes are printed from the outside in: the table, the first row with its two cells, then
        // the second row with its one cell, six in total.
        EXPECT_EQ(boxes[0].rfind("table ", 0), 0u);
        EXPECT_EQ(boxes[1].rfind("row ", 0), 0u);
        EXPECT_EQ(boxes[2].rfind("cell ", 0), 0u);
        EXPECT_EQ(boxes[3].rfind("cell ", 0), 0u);
        EXPECT_EQ(boxes[4].rfind("row ", 0), 0u);
        EXPECT_EQ(boxes[5].rfind("cell ", 0), 0u);
        // The cell with colspan=2 covers two columns and one row, and so is printed as 2x1.
        EXPECT_NE(d.out.find("column 0 row 1 span 2x1"), std::string::npos) << d.out;
        EXPECT_NE(d.out.find("visible"), std::string::npos) << d.out;
        std::vector<std::string> texts;
        // Empty line boxes are left out, so the comparison covers just the text of the three
        // cells.
        for (const std::string& l : d.lines) {
            if (!l.empty())
                texts.push_back(l);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"ab", "cdef", "g"}));
    }
}

TEST_F(PageDumpTest, PagesAsPicturesOnePerPageNoneBlank)
{
    if (!haveTxt2pdbdoc())
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    const std::string book = palmDocBook(STORY);
    const std::filesystem::path pictures = folder.path() / "pictures";
    // The folder is made before the tool runs, because the pictures are written into it.
    std::filesystem::create_directories(pictures);
    const Dump d = run("--size 300x200 --test-font --png '" + pictures.string() + "' '" + book + "'");
    ASSERT_EQ(d.status, 0) << d.err;
    ASSERT_FALSE(d.pages.empty());
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pictures))
        files += entry.path().extension() == ".png";
    EXPECT_EQ(files, d.pages.size());
    for (const auto& [page, start] : d.pages) {
        char name[32];
        // Page numbers are padded to four digits, so page 1 is "page-0001"; the committed picture
        // has the same name after "story-".
        std::snprintf(name, sizeof name, "page-%04d", page);
        SCOPED_TRACE(name);
        std::shared_ptr<platform::Bitmap> p = platform::readPng((pictures / (std::string(name) + ".png")).string());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->width(), 300);
        EXPECT_EQ(p->height(), 200);
        int64_t ink = 0;
        // The corner pixel lies outside the text and serves as the paper colour; pixels that
        // differ from it are counted as ink.
        const uint32_t paper = p->pixelWord(0, 0);
        for (int32_t y = 0; y < p->height(); ++y)
            for (int32_t x = 0; x < p->width(); ++x)
                ink += p->pixelWord(x, y) != paper;
        EXPECT_GT(ink, 100) << "not blank";
        EXPECT_TRUE(matchesGolden(*p, std::string("story-") + name));
    }
}

TEST_F(PageDumpTest, APictureBesideAnHtmlFileIsDrawnInItsLine)
{
    // A 40 x 24 checkerboard of 4-pixel squares, black and white.
    constexpr int32_t w = 40, h = 24;
    Bytes pixels;
    // BMP files store their rows from the bottom up, so the last row is written first. A row of 40
    // one-byte pixels is already a multiple of 4 bytes and needs no padding.
    for (int32_t y = h - 1; y >= 0; --y)
        for (int32_t x = 0; x < w; ++x)
            pixels.push_back(uint8_t((x / 4 + y / 4) % 2));
    const Bytes bmp = foundationtest::bmpFile(w, h, 8, 0, 1, foundationtest::greyPalette(2), pixels);
    // Must lie in the same folder as the page, whose src names it without a path.
    folder.write("checker.bmp", bmp);
    const std::string page = "<html><body><p>A picture <img src=\"checker.bmp\"> in a line.</p></body></html>";
    const std::string html = folder.write("picture.htm", Bytes(page.begin(), page.end()));
    const std::filesystem::path pictures = folder.path() / "pictures";
    std::filesystem::create_directories(pictures);
    const Dump d = run("--size 300x120 --test-font --png '" + pictures.string() + "' '" + html + "'");
    ASSERT_EQ(d.status, 0) << d.err;
    ASSERT_FALSE(d.lines.empty());
    // The dump prints "[object]" where a picture sits among the words, so this proves the picture
    // is part of the first line and not set apart from it.
    EXPECT_NE(d.lines[0].find("[object]"), std::string::npos) << d.lines[0];
    std::shared_ptr<platform::Bitmap> p = platform::readPng((pictures / "page-0001.png").string());
    ASSERT_TRUE(p);
    EXPECT_TRUE(matchesGolden(*p, "html-picture"));
}

TEST_F(PageDumpTest, TheSampleBooksOwnPictureEndsItsThirdPage)
{
    // Run without the test font, so only the dump's text is checked and no picture is compared.
    const Dump d = run("--size 400x300 --pages 3 '" INKVALE_TOOLS_DIR "/SampleBook.prc'");
    ASSERT_EQ(d.status, 0) << d.err;
    std::string last;
    // Blank lines after the picture are passed over, so last holds the final line that shows
    // something.
    for (const std::string& l : d.lines)
        if (l.find_first_not_of(' ') != std::string::npos)
            last = l;
    EXPECT_EQ(last, "[object]") << d.out;
}
