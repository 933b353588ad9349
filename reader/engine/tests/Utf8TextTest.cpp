// Text in UTF-8 (code page 65001), from books that declare it and from plain
// files: it pages, draws and is found like the same text in a UTF-16 book
// (which the engine reads one byte per unit in 1252): the same lines and
// cuts, the same pixels in the test font, the same search hits; a cut never
// splits a character.
#include "support/BookFixture.h"

#include "foundation/text/String.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/search/TextSearchEngine.h"

#include "support/SilentCallback.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace engine;
using namespace engine::testing;

namespace {

// Accented words, no-break spaces and words longer than a line, so that
// lines are cut inside words with two-byte characters.
std::string utf8Story()
{
    std::string body;
    for (int i = 0; i < 12; ++i) {
        body += "<p>Le caf\xC3\xA9 & la cr\xC3\xA8me, d\xC3\xA9j\xC3\xA0\xC2\xA0vu \xC3\xA0 c\xC3\xB4t\xC3\xA9 de "
                "l\xE2\x80\x99\xC3\xA9glise ; la r\xC3\xA9glementation extraordinairement d\xC3\xA9taill\xC3\xA9"
                "e, \xC3\xA9l\xC3\xA9mentaire et pr\xC3\xA9" "d\xC3\xA9termin\xC3\xA9" "e " +
                std::to_string(i) + " caf\xC3\xA9s.</p>";
        if (i % 4 == 3)
            body += "<p>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                    "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9</p>";
    }
    return "<html><head><title>Caf\xC3\xA9</title></head><body>" + body + "</body></html>";
}

std::string convert(const std::string& text, int32_t from, int32_t to)
{
    foundation::String s;
    s.assign(text.data(), uint32_t(text.size()), from);
    EXPECT_TRUE(s.convertToCodePage(to));
    return std::string(reinterpret_cast<const char*>(s.data()), s.byteLength());
}

// UTF-16 little-endian, one unit per character of the (BMP) text.
std::string utf16Of(const std::string& utf8)
{
    return convert(utf8, foundation::CODE_PAGE_UTF8, foundation::CODE_PAGE_UTF16);
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool validUtf8(const std::string& s)
{
    foundation::String checked;
    checked.assign(s.data(), uint32_t(s.size()), foundation::CODE_PAGE_UTF8);
    return checked.convertToCodePage(foundation::CODE_PAGE_UTF16) && utf16Of(s).size() <= 2 * s.size();
}

class Utf8Text : public ::testing::Test {
protected:
    void SetUp() override { library.attach(&callback, nullptr, nullptr, nullptr); }

    std::string book(const std::string& name, const std::string& text, int32_t codePage)
    {
        BookSpec spec;
        spec.text = text;
        spec.codePage = codePage;
        return folder.write(name, buildBook(spec).file);
    }
    std::string file(const std::string& name, const std::string& bytes)
    {
        return folder.write(name, Bytes(bytes.begin(), bytes.end()));
    }

    // The page dump (positions left out: they count bytes in one book and
    // units in the other) and the pictures of its pages.
    std::string dump(const std::string& path, const std::string& pictures)
    {
        std::filesystem::create_directories(folder.path() / pictures);
        const auto out = folder.path() / (pictures + ".txt");
        const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + INKVALE_TOOLS_DIR +
                                    "/pagedump' --test-font --size 260x220 --png '" +
                                    (folder.path() / pictures).string() + "' '" + path + "' >'" + out.string() +
                                    "' 2>/dev/null";
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << path;
        return std::regex_replace(readAll(out), std::regex("start [0-9]+"), "start");
    }

    size_t hits(const std::string& path, const std::string& typed, bool foldCase = false)
    {
        Location where;
        EXPECT_TRUE(where.parseText(foundation::ByteString(path.data(), uint32_t(path.size()))));
        foundation::RefPtr<LibraryDocument> document = library.find(where, nullptr);
        if (!document)
            return 0;
        std::unique_ptr<TextSearchEngine> engine = document->createSearchEngine();
        uint32_t start = 0, limit = SEARCH_NO_LIMIT, hit = 0;
        int32_t direction = SEARCH_FROM_START;
        size_t n = 0;
        const foundation::ByteString pattern(typed.data(), uint32_t(typed.size()));
        while (n < 1000 && engine && engine->find(pattern, start, limit, hit, foldCase, false, direction))
            ++n;
        return n;
    }

    // The story in UTF-8 and in UTF-16 as a book, a plain file and a web page.
    struct StoryFiles {
        const char* name;
        std::string utf8, utf16;
    };
    std::vector<StoryFiles> storyFiles()
    {
        const std::string story = utf8Story();
        const std::string plain = std::regex_replace(story, std::regex("<[^>]*>"), "\n");
        return {
            {"books", book("utf8.prc", story, foundation::CODE_PAGE_UTF8),
             book("utf16.prc", utf16Of(story), foundation::CODE_PAGE_UTF16)},
            {"plain text files", file("utf8.txt", plain), file("utf16.txt", "\xFF\xFE" + utf16Of(plain))},
            {"plain text files with the mark", file("marked.txt", "\xEF\xBB\xBF" + plain),
             file("utf16b.txt", "\xFF\xFE" + utf16Of(plain))},
            {"web pages", file("utf8.htm", story), file("utf16.htm", "\xFF\xFE" + utf16Of(story))},
        };
    }

    BookFolder folder;
    SilentCallback callback;
    DocumentLibrary library;
};

} // namespace

TEST_F(Utf8Text, AUtf8TextPagesDrawsAndIsFoundLikeTheSameTextInUtf16)
{
    for (const StoryFiles& c : storyFiles()) {
        SCOPED_TRACE(c.name);
        const std::string wide = dump(c.utf16, std::string(c.name) + "-16");
        const std::string narrow = dump(c.utf8, std::string(c.name) + "-8");
        ASSERT_NE(wide.find("page 2"), std::string::npos) << wide;
        // The same lines, cut at the same places; no cut splits a character.
        EXPECT_TRUE(validUtf8(narrow));
        EXPECT_EQ(convert(narrow, foundation::CODE_PAGE_UTF8, foundation::CODE_PAGE_1252), wide);
        // The same pixels.
        for (int page = 1;; ++page) {
            char name[32];
            std::snprintf(name, sizeof name, "/page-%04d.png", page);
            const auto a = folder.path() / (std::string(c.name) + "-16" + name);
            if (!std::filesystem::exists(a))
                break;
            EXPECT_EQ(readAll(folder.path() / (std::string(c.name) + "-8" + name)), readAll(a)) << name;
        }
        // The same hits for a pattern typed in the interface's page.
        for (const char* typed : {"caf\xE9", "cr\xE8me", "d\xE9j\xE0\xA0vu", "r\xE9glementation"}) {
            const size_t found = hits(c.utf16, typed);
            EXPECT_GT(found, 0u) << typed;
            EXPECT_EQ(hits(c.utf8, typed), found) << typed;
        }
    }
}

TEST_F(Utf8Text, ACaselessSearchFindsAccentedLettersOfEitherCase)
{
    for (const StoryFiles& c : storyFiles()) {
        SCOPED_TRACE(c.name);
        for (const char* typed : {"CAF\xC9", "caf\xE9", "Cr\xC8me", "R\xC9GLEMENTATION", "D\xC9J\xC0"}) {
            const size_t found = hits(c.utf16, typed, true);
            EXPECT_GT(found, 0u) << typed;
            EXPECT_EQ(hits(c.utf8, typed, true), found) << typed;
        }
    }
}

TEST_F(Utf8Text, ACharacterReferenceInUtf8TextBecomesItsCharacter)
{
    // The "é" written out makes the web page UTF-8.
    const std::string story = "<html><body><p>D\xC3\xA9j\xC3\xA0: caf&eacute; &#233;t&#xE9; &euro;5 &#x3C;b&#x3e; "
                              "&raquo;x&nbsp;y &Delta; &#x65E5;&#26412;</p>"
                              "<p><a href=\"#n\" title=\"&eacute;\">na&iuml;ve</a></p></body></html>";
    const std::string shown = "D\xC3\xA9j\xC3\xA0: caf\xC3\xA9 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC" "5 <b> \xC2\xBBx\xC2\xA0y "
                              "\xCE\x94 \xE6\x97\xA5\xE6\x9C\xAC";
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"book", book("refs.prc", story, foundation::CODE_PAGE_UTF8)},
        {"web page", file("refs.htm", story)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines' texts joined by single blanks.
        std::string out = std::regex_replace(dump(c.path, std::string("refs-") + c.name),
                                             std::regex("\n  line [0-9,x ]+: "), " ");
        out = std::regex_replace(out, std::regex(" +"), " ");
        EXPECT_TRUE(validUtf8(out)) << out;
        EXPECT_NE(out.find(shown), std::string::npos) << out;
        EXPECT_NE(out.find("na\xC3\xAFve"), std::string::npos) << out;
    }
}
