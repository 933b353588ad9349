// Script texts of command links: which object paths and commands are taken,
// how arguments are read, and what may follow the closing parenthesis.
#include "reader/app/commands/CommandLink.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using foundation::ByteString;
using namespace reader;

namespace {

// The length is passed explicitly, so the script needs no terminator, and its blanks, tabs and
// line ends reach the parser as written.
ByteString bytes(const std::string& s)
{
    return ByteString(s.data(), uint32_t(s.size()));
}

struct Argument {
    std::string text;
    bool numeric;
};

// One row of the table. The fields after accepted have defaults, so a refused script needs two
// values and an accepted one stops at the last field that differs from them. For a refused script
// the defaults are never compared.
struct ParseCase {
    std::string script;
    bool accepted;
    int32_t command = 0;
    int32_t object = 0;
    std::vector<Argument> arguments = {};
    // An offset into the script. The default equals the value the loop puts in its own end before
    // parsing, so a script without a semicolon passes when parseCommand leaves that variable
    // alone. In "document.goto_page(5); next()" the semicolon is at 21 and the blank at 22, which
    // makes 23; in "document.close() ;" nothing follows the semicolon and the offset is the
    // script's length, 18.
    uint32_t end = uint32_t(-1); // where a second command starts
};

TEST(CommandParse, ScriptsAreTakenOrRefusedWhole)
{
    const std::vector<ParseCase> cases = {
        // Object paths: after window only document or history, after document
        // only bookmarks or selection, after cart anything of the table.
        {"window.document.bookmarks.add()", false},
        {"document.bookmarks.add()", true, CMD_ADD, OBJECT_BOOKMARKS},
        {"CART.window.Library.reset()", true, CMD_RESET, OBJECT_CART},
        {"cart.foo.reset()", false},
        {"window.history.back()", true, CMD_BACK, OBJECT_HISTORY},
        {"window.document.goto_toc()", true, CMD_GOTO_TOC, OBJECT_DOCUMENT},
        {"window.document.selection.copy()", false},
        {"window.window.close()", false},
        {"bookmarks.history.back()", false},
        {"document.selection.copy()", true, CMD_COPY, OBJECT_SELECTION},
        {"window.close()", true, CMD_CLOSE, OBJECT_WINDOW},
        {"DOCUMENT.Goto_Page(1)", true, CMD_GOTO_PAGE, OBJECT_DOCUMENT, {{"1", true}}},
        {" document . close ( ) ", true, CMD_CLOSE, OBJECT_DOCUMENT},
        // Objects that do not suit the command, and the commands of links only.
        {"goto_page(5)", false},
        {"window.goto_toc()", false},
        {"bookmarks.reset()", false},
        {"edit(3)", false},
        {"bookmarks.edit(3)", false},
        {"cart.remove(2)", true, CMD_DELETE, OBJECT_CART, {{"2", true}}},
        {"bookmarks.delete(2)", true, CMD_DELETE, OBJECT_BOOKMARKS, {{"2", true}}},
        // Names.
        {"nosuch()", false},
        {"nosuch.close()", false},
        {"window.()", false},
        {"document.close", false},
        {"document..close()", false},
        {"9open('x')", false},
        // Arguments: quoted strings unescaped, numbers kept as written,
        // separated by commas or by blanks alone.
        {"display_tip('It\\'s', 1)", true, CMD_DISPLAY_TIP, OBJECT_NONE, {{"It's", false}, {"1", true}}},
        {"display_tip(\"a\\\\b\" 0)", true, CMD_DISPLAY_TIP, OBJECT_NONE, {{"a\\b", false}, {"0", true}}},
        {"open('say \"hi\"')", true, CMD_OPEN, OBJECT_NONE, {{"say \"hi\"", false}}},
        {"document.goto_page(+12)", true, CMD_GOTO_PAGE, OBJECT_DOCUMENT, {{"+12", true}}},
        {"move_table(4,\t-40 )", true, CMD_MOVE_TABLE, OBJECT_NONE, {{"4", true}, {"-40", true}}},
        {"open(x)", false},
        {"open('x)", false},
        {"open('x\\')", false},
        {"open('x'", false},
        {"open('x',", false},
        // After ")": blanks, or ";" and a second command.
        {"document.close()  \r\n", true, CMD_CLOSE, OBJECT_DOCUMENT},
        {"document.close() x", false},
        {"document.close())", false},
        {"document.goto_page(5); next()", true, CMD_GOTO_PAGE, OBJECT_DOCUMENT, {{"5", true}}, 23},
        {"document.close() ;", true, CMD_CLOSE, OBJECT_DOCUMENT, {}, 18},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.script);
        CommandRecord record;
        uint32_t end = uint32_t(-1);
        // A wrong verdict ends the whole test, so the rows after it are not tried; the trace names
        // the script that failed.
        ASSERT_EQ(parseCommand(bytes(c.script), record, &end), c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(record.command, c.command);
        EXPECT_EQ(record.object, c.object);
        // Must hold before the loop below, which indexes the record's arguments by the expected
        // count.
        ASSERT_EQ(record.count(), c.arguments.size());
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            EXPECT_EQ(std::string(record.arguments[i].text.view()), c.arguments[i].text);
            EXPECT_EQ(record.arguments[i].numeric != 0, c.arguments[i].numeric);
        }
        EXPECT_EQ(end, c.end);
    }
}

// The fourth argument is the object that a command without one of its own falls back on.
// goto_toc() takes it and is refused without it, index_search stays on OBJECT_NONE in spite of it,
// and next() is refused with it. The same record is parsed into repeatedly, so an accepted parse
// has to overwrite the object left by the one before.
TEST(CommandParse, TheSecondCommandOfAnOpenActsOnTheDocument)
{
    CommandRecord record;
    ASSERT_TRUE(parseCommand(bytes("goto_toc()"), record, nullptr, OBJECT_DOCUMENT));
    EXPECT_EQ(record.object, OBJECT_DOCUMENT);
    ASSERT_TRUE(parseCommand(bytes("index_search('x')"), record, nullptr, OBJECT_DOCUMENT));
    EXPECT_EQ(record.object, OBJECT_NONE);
    EXPECT_FALSE(parseCommand(bytes("next()"), record, nullptr, OBJECT_DOCUMENT));
    EXPECT_FALSE(parseCommand(bytes("goto_toc()"), record, nullptr));
}

// The arguments stay text until one of these getters reads them. "+12" reads as 12 when signed but
// is refused as unsigned because of its sign, while a plain 7 is accepted. The quoted string at
// index 2 and index 3, which is past the three arguments, both answer false instead of a number.
TEST(CommandParse, ASignedNumberIsNoUnsignedOne)
{
    CommandRecord record;
    ASSERT_TRUE(parseCommand(bytes("document.goto_page(+12, 7, 'x')"), record, nullptr));
    int32_t n = 0;
    uint32_t u = 0;
    EXPECT_TRUE(record.signedArgument(0, n));
    EXPECT_EQ(n, 12);
    EXPECT_FALSE(record.unsignedArgument(0, u));
    EXPECT_TRUE(record.unsignedArgument(1, u));
    EXPECT_EQ(u, 7u);
    EXPECT_FALSE(record.signedArgument(2, n));
    EXPECT_FALSE(record.signedArgument(3, n));
}

// Name lookups ignore case, as the capitals in START_WEB_BROWSER and Selection show, and answer -1
// for a name the tables lack.
TEST(CommandParse, TheTablesNameEveryCommand)
{
    // "delete" and "remove" share one id; 33 and 38 have no name.
    EXPECT_EQ(commandNameId("remove"), CMD_DELETE);
    EXPECT_EQ(commandNameId("START_WEB_BROWSER"), CMD_START_WEB_BROWSER);
    EXPECT_EQ(commandNameId("start_popup_viewer"), CMD_START_POPUP_VIEWER);
    EXPECT_EQ(commandNameId("open_sync"), CMD_OPEN_SYNC);
    EXPECT_EQ(commandNameId("goto_random_entry"), CMD_GOTO_RANDOM_ENTRY);
    EXPECT_EQ(commandNameId("send_to_pda"), CMD_SEND_TO_PDA);
    EXPECT_EQ(commandNameId("copy"), CMD_COPY);
    EXPECT_EQ(commandNameId("lookup"), CMD_LOOKUP);
    EXPECT_EQ(commandNameId("open_at_position"), -1);
    EXPECT_EQ(commandObjectId("Selection"), OBJECT_SELECTION);
    EXPECT_EQ(commandObjectId("cart"), OBJECT_CART);
    EXPECT_EQ(commandObjectId("page"), -1);
}

} // namespace
