// Command-string rules and starting programs: the splits of awkward
// strings, build/split round trips, and a helper program that writes back
// the arguments it was given.
#include "platform/Kernel.h"
#include "platform/system/LastError.h"
#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace platform;
using Args = std::vector<std::string>;

namespace {

// The macro has to expand to a string literal, since it is joined to the file name at compile
// time.
const std::string kHelper = INKVALE_TEST_HELPER_DIR "/platform_argecho";

// Backslashes are special only in front of a quote. An even number gives half as many and the
// quote groups: two before "a b" yield \a b. An odd number gives half, rounded down, and a literal
// quote: three before the quote in the sixth row yield a\"b. Two quotes inside a quoted part stand
// for one and do not end it.
TEST(CommandString, SplitFollowsTheWindowsRules)
{
    struct Case {
        const char* name;
        std::string text;
        Args expected;
    } cases[] = {
        {"blanks and tabs", "a  b\tc ", {"a", "b", "c"}},
        {"quoted blank", "\"a b\" c", {"a b", "c"}},
        {"quote inside a word", "a\"b c\"d", {"ab cd"}},
        {"escaped quote", "\\\"a", {"\"a"}},
        {"even backslashes group", "\\\\\"a b\"", {"\\a b"}},
        {"odd backslashes escape", "a\\\\\\\"b", {"a\\\"b"}},
        {"backslashes without quote", "a\\\\\\b C:\\dir\\", {"a\\\\\\b", "C:\\dir\\"}},
        {"doubled quote in quotes", "\"a\"\"b\" c", {"a\"b c"}},
        {"empty quoted", "\"\" x", {"", "x"}},
        {"unterminated", "\"open end", {"open end"}},
        {"only blanks", " \t ", {}},
        {"no shell meaning", "a;b & c | $HOME `x`", {"a;b", "&", "c", "|", "$HOME", "`x`"}},
        {"unquoted path splits", "C:\\Program Files\\x.exe", {"C:\\Program", "Files\\x.exe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitArguments(c.text), c.expected);
    }
}

TEST(CommandString, ProgramWordTakesBackslashesLiterally)
{
    struct Case {
        std::string text;
        Args expected;
    } cases[] = {
        {"\"C:\\Program Files\\r.exe\" /a \"b c\"", {"C:\\Program Files\\r.exe", "/a", "b c"}},
        {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
        {"prog\\\"x y", {"prog\\\"x", "y"}},
        {"  plain", {"plain"}},
        {"\"unterminated program", {"unterminated program"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitCommandLine(c.text), c.expected) << c.text;
}

TEST(CommandString, BuildThenSplitGivesTheArgumentsBack)
{
    const Args awkward = {
        "", " ", "plain", "a b", "tab\there", "new\nline", "quote\"inside", "\"", "\"\"",
        "\\", "trailing\\", "\\\"", "C:\\Program Files\\", "\\\\server\\share\\x y",
        "a;b", "semi; rm -rf /", "$HOME", "`ls`", "caf\xE9", "--opt=\"v a l\"",
    };
    for (bool always : {false, true}) {
        SCOPED_TRACE(always);
        EXPECT_EQ(splitArguments(buildArguments(awkward, always)), awkward);
        // Comparing with a list of one also catches an empty argument that vanishes or one that
        // falls into several parts.
        for (const auto& a : awkward)
            EXPECT_EQ(splitArguments(quoteArgument(a, always)), Args{a}) << a;
    }
    const std::string program = "C:\\Program Files\\Zevo\\reader.exe";
    auto line = buildCommandLine(program, awkward);
    ASSERT_TRUE(line);
    // The program is the first element after the split. It follows its own quoting rules, so
    // buildCommandLine pairs with splitCommandLine here, not with splitArguments.
    Args whole = {program};
    whole.insert(whole.end(), awkward.begin(), awkward.end());
    EXPECT_EQ(splitCommandLine(*line), whole);
    // The backslash before the closing quote stays single, unlike in quoteArgument. For the same
    // reason a quote within the program name cannot be written at all, and the build fails.
    EXPECT_EQ(buildCommandLine("C:\\dir\\", {}), "\"C:\\dir\\\"");
    EXPECT_FALSE(buildCommandLine("bad\"name", {}));
}

TEST(CommandString, QuotingIsMinimalUnlessAsked)
{
    EXPECT_EQ(quoteArgument("plain"), "plain");
    EXPECT_EQ(quoteArgument("plain", true), "\"plain\"");
    EXPECT_EQ(quoteArgument(""), "\"\"");
    EXPECT_EQ(quoteArgument("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(quoteArgument("C:\\dir\\", true), "\"C:\\dir\\\\\"");
    EXPECT_EQ(quoteArgument("C:\\dir\\"), "C:\\dir\\");
}

// Gives each test its own directory, named after the process id and the test, so that runs side by
// side do not meet. It is removed with everything in it when the test ends.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("inkvale-process-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Each argument in the file ends with a NUL, so two in a row give an empty argument, and
    // anything after the last NUL is dropped. A file that cannot be opened gives an empty list,
    // which then fails the caller's comparison.
    Args readBack(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string all = ss.str();
        Args r;
        size_t start = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\0') {
                r.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        }
        return r;
    }

    std::filesystem::path dir_;
};

TEST_F(ProcessTest, ArgumentsArriveUnchangedAndTheExitCodeIsKept)
{
    std::string out = (dir_ / "args").string();
    Args args = {"a b", "quote\"d", "semi;colon", "$HOME", "", "back\\slash\\", "caf\xE9"};
    // The first three words steer the helper: what to do, where to write, and the exit code. Only
    // what follows is written back. The code 7 cannot be mistaken for an ordinary success.
    Args all = {"write", out, "7"};
    all.insert(all.end(), args.begin(), args.end());
    Process p = startProcess(kHelper, all);
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.wait(INFINITE), WAIT_OBJECT_0);
    uint32_t code = 0;
    ASSERT_TRUE(p.exitCode(code));
    EXPECT_EQ(code, 7u);
    Args expected = args;
    // This replaces the last element, so the accented argument has to stay at the end of args.
    expected.back() = "caf\xC3\xA9"; // 1252 in, UTF-8 on the system
    EXPECT_EQ(readBack(out), expected);
}

TEST_F(ProcessTest, ParameterStringIsSplitNotInterpreted)
{
    std::string out = (dir_ / "args").string();
    std::string marker = (dir_ / "marker").string();
    // A shell would end the command at the semicolon and create the marker file. Here x;touch is
    // one argument and the marker path simply the next. That path is not quoted, so it must not
    // contain blanks.
    Process p = startWithParameters(kHelper, "write \"" + out + "\" 0 \"a b\" x;touch " + marker + " \"q\\\"q\"");
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.wait(10000), WAIT_OBJECT_0);
    EXPECT_EQ(readBack(out), (Args{"a b", "x;touch", marker, "q\"q"}));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, WaitTimesOutWhileTheProgramRuns)
{
    Process p = startProcess(kHelper, {"sleep", "400"});
    ASSERT_TRUE(p.valid());
    // The helper sleeps for 400 milliseconds, so 20 run out well before it ends. Asking for the
    // exit code meanwhile succeeds, but returns STILL_ACTIVE.
    EXPECT_EQ(p.wait(20), WAIT_TIMEOUT);
    uint32_t code = 0;
    ASSERT_TRUE(p.exitCode(code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(p.wait(INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(p.exitCode(code));
    EXPECT_EQ(code, 0u);
    // The system hands out the end of a child only once, so the object has to remember it for
    // later waits.
    EXPECT_EQ(p.wait(0), WAIT_OBJECT_0);

    // Moving passes the process on and leaves the source invalid. After close, waiting and asking
    // for the code both fail.
    Process moved = std::move(p);
    EXPECT_FALSE(p.valid());
    EXPECT_TRUE(moved.valid());
    moved.close();
    EXPECT_FALSE(moved.valid());
    EXPECT_EQ(moved.wait(0), WAIT_FAILED);
    EXPECT_FALSE(moved.exitCode(code));
}

TEST_F(ProcessTest, ProgramsThatCannotStartFailWithTheirCode)
{
    struct Case {
        const char* name;
        std::function<Process()> start;
        uint32_t error;
    } cases[] = {
        {"missing file", [&] { return startProcess((dir_ / "none").string(), {}); }, ERROR_FILE_NOT_FOUND},
        {"missing bare name", [] { return startProcess("inkvale-no-such-program", {}); }, ERROR_FILE_NOT_FOUND},
        {"not executable", [&] {
             // The temporary stream closes the file at the end of this statement, before the start
             // is tried. A file made this way has no execute permission.
             std::ofstream((dir_ / "data.txt").string()) << "x";
             return startProcess((dir_ / "data.txt").string(), {});
         }, ERROR_ACCESS_DENIED},
        {"drive path", [] { return startProcess("C:\\x.exe", {}); }, ERROR_FILE_NOT_FOUND},
        {"NUL in argument", [] { return startProcessOs(kHelper, {std::string("a\0b", 3)}); }, ERROR_INVALID_PARAMETER},
        {"empty program", [] { return startProcessOs("", {}); }, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the code first makes sure that the value read below comes from this start and
        // not from the case before.
        setLastError(0);
        Process p = c.start();
        EXPECT_FALSE(p.valid());
        EXPECT_EQ(getLastError(), c.error);
    }
}

TEST_F(ProcessTest, ClosingTheHandleNeitherWaitsNorStops)
{
    std::string out = (dir_ / "late").string();
    auto before = std::chrono::steady_clock::now();
    {
        Process p = startProcess(kHelper, {"sleep", "300", out});
        ASSERT_TRUE(p.valid());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(out));
    // The file appears only if the helper lived on after the handle was gone. The loop allows
    // about ten seconds, 500 times 20 milliseconds, and stops as soon as the file is there.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(ProcessTest, BareNameIsLookedUpInPath)
{
    Process t = startProcess("true", {});
    ASSERT_TRUE(t.valid());
    EXPECT_EQ(t.wait(10000), WAIT_OBJECT_0);
    // Starting from 1 shows that the zero really comes from exitCode.
    uint32_t code = 1;
    EXPECT_TRUE(t.exitCode(code));
    EXPECT_EQ(code, 0u);
}

// The show command reaches the started program, and that program does not
// pass it on to the ones it starts.
TEST_F(ProcessTest, TheShowCommandReachesOnlyTheProgramStartedWithIt)
{
    const std::string out = (std::filesystem::temp_directory_path() / ("showcommand-" + std::to_string(getpid()))).string();
    // The runs add their lines to one file, so a leftover from an earlier run would spoil the
    // comparison.
    std::filesystem::remove(out);
    Process p = startWithParameters(PathArg(INKVALE_TEST_HELPER_DIR "/platform_showcommand"), "\"" + out + "\" again", 0);
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.wait(30000), WAIT_OBJECT_0);
    Process q = startWithParameters(PathArg(INKVALE_TEST_HELPER_DIR "/platform_showcommand"), "\"" + out + "\"");
    ASSERT_TRUE(q.valid());
    EXPECT_EQ(q.wait(30000), WAIT_OBJECT_0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // The 0 comes from the first run, which was given that show command. One 1 is from the program
    // it starts in turn, the other from q, started without a show command.
    EXPECT_EQ(text.str(), "0\n1\n1\n");
    std::filesystem::remove(out);
}

} // namespace
