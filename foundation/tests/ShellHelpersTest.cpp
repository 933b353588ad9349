// Copy numbers, the word split and starting a command text: the program
// gets exactly the arguments written, blanks, quotes and ';' included.
#include "foundation/shell/ShellHelpers.h"

#include "support/StringSupport.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace foundation;

namespace {

// Runs the shell text helpers over tables of cases, then starts a real program. stripCopyNumber
// edits its String in place, splitWords fills a Storage with the words in order, and
// splitCommandText separates a program from its parameters. The last test hands a whole command
// text to runCommandLine and judges it by the bytes the started program writes, which show the
// arguments it received.
TEST(ShellHelpers, StripCopyNumber)
{
    struct Case {
        const char* name;
        const char* path;
        const char* expect;
    };
    const Case cases[] = {
        {"number before the extension", "C:\\Books\\Title[12].prc", "C:\\Books\\Title.prc"},
        {"blanks before the bracket go", "/books/Title  [2].prc", "/books/Title.prc"},
        {"no extension", "Title [3]", "Title"},
        {"letters in the brackets", "Title[ab].prc", "Title[ab].prc"},
        {"text between bracket and extension", "Title[2]x.prc", "Title[2]x.prc"},
        {"empty brackets", "Title[].prc", "Title[].prc"},
        {"no brackets", "Title.prc", "Title.prc"},
        {"a later bracket counts", "A[x] B[7].pdb", "A[x] B.pdb"},
        {"brackets in the folder only", "/a[1]/Title.prc", "/a[1]/Title.prc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String s = stringtest::narrow(c.path);
        stripCopyNumber(s);
        EXPECT_EQ(stringtest::text(s), c.expect);
    }
    // UTF-16 text must lose the blank and the bracket just as narrow text does, and must stay
    // UTF-16.
    String wide = stringtest::wide(u"Caf\u00e9 [4].prc");
    stripCopyNumber(wide);
    EXPECT_EQ(stringtest::text(wide), stringtest::text(stringtest::wide(u"Caf\u00e9.prc")));
    EXPECT_EQ(wide.kind(), KIND_UTF16);
}

// Quotes group blanks into a word and are dropped. A backslash only keeps the next quote from
// closing the word and stays in the text: "a\"b" gives the four characters a\"b.
TEST(ShellHelpers, SplitWords)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"blanks separate", "  one two\tthree ", {"one", "two", "three"}},
        {"quoted part with a blank is one word", "\"C:\\My Books\\a.prc\" b.prc", {"C:\\My Books\\a.prc", "b.prc"}},
        {"single quotes", "'x y' z", {"x y", "z"}},
        {"backslash keeps a quote inside", "\"a\\\"b\" c", {"a\\\"b", "c"}},
        {"empty quotes give an empty word", "\"\" x", {"", "x"}},
        {"an unclosed quote ends the split", "a \"b c", {"a"}},
        {"nothing", "   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String s = stringtest::narrow(c.text);
        Storage<String> words;
        // True is expected even for blank text and for an unclosed quote, so the result does not
        // say that the whole text was split.
        EXPECT_TRUE(splitWords(s, words));
        std::vector<std::string> got;
        for (uint32_t i = 0; i < words.count(); ++i)
            got.push_back(stringtest::text(*words.get(i)));
        EXPECT_EQ(got, c.words);
    }
}

// Only the program loses its quotes. The parameters stay one raw text, trimmed at both ends, with
// inner blanks and quotes kept for a later split. An unclosed quote is no failure here: the rest
// becomes the program.
TEST(ShellHelpers, SplitCommandText)
{
    struct Case {
        const char* name;
        const char* command;
        const char* program;
        const char* parameters;
    };
    const Case cases[] = {
        {"quoted program with blanks, no parameters", "\"C:\\Program Files\\Reader\\reader.exe\"", "C:\\Program Files\\Reader\\reader.exe", ""},
        {"quoted program, trimmed parameters", "\"/opt/my app/run\"   -a  \"b c\"  ", "/opt/my app/run", "-a  \"b c\""},
        {"bare program", "run x y", "run", "x y"},
        {"bare program alone", "run", "run", ""},
        {"unclosed quote takes the rest", "\"/opt/a b", "/opt/a b", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string program, parameters;
        splitCommandText(c.command, program, parameters);
        EXPECT_EQ(program, c.program);
        EXPECT_EQ(parameters, c.parameters);
    }
}

TEST(ShellHelpers, RunCommandLinePassesBlanksQuotesAndSemicolonsUntouched)
{
    foundationtest::TestRoot root(false);
    std::string dir = root / "my tools; v1";
    std::filesystem::create_directories(dir);
    std::string program = dir + "/arg echo";
    // The helper is copied so that its own path holds blanks and a semicolon, not just its
    // arguments.
    std::filesystem::copy_file(INKVALE_TEST_HELPER_DIR "/platform_argecho", program);
    std::string out = root / "out file;1.bin";
    std::string command = "\"" + program + "\" write \"" + out + "\" 0 \"two words\" \"say \\\"hi\\\"\" semi;colon $HOME";
    String s = stringtest::narrow(command);
    runCommandLine(s);
    // Only the four arguments after the 0 are expected in the file. The null after each marks its
    // end, so "two words" split in two would show as a difference.
    std::string expect = std::string("two words") + '\0' + "say \"hi\"" + '\0' + "semi;colon" + '\0' + "$HOME" + '\0';
    std::string got;
    // The program runs on its own, so its file may be absent or half written at first. Comparing
    // the whole content waits for the last byte, for at least 5 seconds (500 times 10 ms) before
    // giving up.
    for (int i = 0; i < 500 && got != expect; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = foundationtest::readBytes(out);
    }
    EXPECT_EQ(got, expect);
}

} // namespace
