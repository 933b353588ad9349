// Small web pages and books with tables, opened through the library and paged by the
// page-dump tool in the test font: the words of every cell are shown once
// and in order, tables inside cells stay inside them and the outer table
// goes on after them, and every page paints.
#include "support/BookFixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace engine::testing;

namespace {

struct Dump {
    std::vector<std::string> words; // of every line, in order
    std::vector<std::string> boxes; // "table", "row" and "cell" lines, in order
    std::string out;
};

class WebPageTables : public ::testing::Test {
protected:
    Dump dump(const std::string& markup, bool asBook = false, const std::string& size = "600x800")
    {
        BookSpec spec;
        spec.text = markup;
        const std::string page = asBook ? folder.write("book.prc", buildBook(spec).file)
                                        : folder.write("page.htm", Bytes(markup.begin(), markup.end()));
        const auto out = folder.path() / "out.txt";
        const auto pictures = folder.path() / "pages";
        std::filesystem::remove_all(pictures);
        std::filesystem::create_directories(pictures);
        // With the pages painted: a page that does not paint fails the tool.
        const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + INKVALE_TOOLS_DIR +
                                    "/pagedump' --test-font --size " + size + " --png '" + pictures.string() + "' '" +
                                    page + "' >'" + out.string() + "' 2>&1";
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << markup;
        Dump d;
        std::ifstream in(out);
        std::ostringstream all;
        all << in.rdbuf();
        d.out = all.str();
        std::istringstream lines(d.out);
        for (std::string l; std::getline(lines, l);) {
            std::istringstream fields(l);
            std::string first;
            fields >> first;
            if (first == "table" || first == "row" || first == "cell") {
                d.boxes.push_back(first);
            } else if (first == "line") {
                const size_t colon = l.find(": ");
                std::istringstream text(colon == std::string::npos ? std::string() : l.substr(colon + 2));
                for (std::string w; text >> w;)
                    d.words.push_back(w);
            }
        }
        return d;
    }

    static std::vector<std::string> wordsOf(const std::string& text)
    {
        std::istringstream in(text);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        return words;
    }

    BookFolder folder;
};

} // namespace

TEST_F(WebPageTables, ATableInsideACellStaysInsideItAndTheOuterTableGoesOn)
{
    const struct {
        const char* name;
        std::string markup;
        std::string words;
        std::vector<std::string> boxes;
    } cases[] = {
        {"a row span past the inner table's rows",
         "<p>Before.</p><table border=\"2\"><tr><th rowspan=\"2\">outer a <table><tr><td rowspan=\"3\">inner a</td>"
         "</tr><tr><td colspan=\"2\">inner b</td></tr></table> outer b</th></tr></table><p>After.</p>",
         "Before. outer a inner a inner b outer b After.",
         {"table", "row", "cell", "table", "row", "cell", "row", "cell"}},
        {"cells after the inner table",
         "<table border=\"2\"><tr><td>outer a <table><tr><td>inner a</td></tr></table> outer b</td><td>c</td></tr>"
         "<tr><td>d</td></tr></table>",
         "outer a inner a outer b c d",
         {"table", "row", "cell", "table", "row", "cell", "cell", "row", "cell"}},
        {"two levels deep",
         "<table><tr><td>a <table><tr><td>b <table><tr><td>c</td><td>d</td></tr></table> e</td></tr></table> f</td>"
         "<td>g</td></tr></table><p>h</p>",
         "a b c d e f g h",
         {"table", "row", "cell", "table", "row", "cell", "table", "row", "cell", "cell", "cell"}},
    };
    for (const auto& c : cases) {
        for (bool asBook : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asBook ? " in a book" : " in a web page"));
            const Dump d = dump("<html><body>" + c.markup + "</body></html>", asBook);
            EXPECT_EQ(d.words, wordsOf(c.words)) << d.out;
            EXPECT_EQ(d.boxes, c.boxes) << d.out;
        }
    }
}

TEST_F(WebPageTables, TablesNestedPastTheLimitGoOnAsRowsOfTheirOuterTable)
{
    // Each table around a cell composes it twice more: past six tables the
    // inner ones are not made, and their words still show, in order.
    std::string markup = "<html><body>", words;
    for (int i = 0; i < 30; ++i) {
        markup += "<table border=1><tr><td>level" + std::to_string(i) + " ";
        words += "level" + std::to_string(i) + " ";
    }
    markup += "core";
    for (int i = 0; i < 30; ++i)
        markup += "</td></tr></table>";
    markup += "<p>After.</p></body></html>";
    for (bool asBook : {false, true}) {
        SCOPED_TRACE(asBook ? "in a book" : "in a web page");
        const Dump d = dump(markup, asBook);
        EXPECT_EQ(d.words, wordsOf(words + "core After.")) << d.out;
        EXPECT_EQ(std::count(d.boxes.begin(), d.boxes.end(), "table"), 6) << d.out;
    }
}
