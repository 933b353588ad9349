// The launcher's decision table, with the world replaced by a recording
// fake: destinations, reader, Ctrl and the hand-overs; the remembered
// values live in a private registry and the dialog is answered by the
// test responder.
#include "launcher/ChoiceDialog.h"
#include "launcher/LauncherFlow.h"
#include "launcher/Resources.h"
#include "platform/DialogTesting.h"

#include "support/LauncherTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace launcher;
using namespace launchertest;
using foundation::String;
using platform::RegistryHive;
namespace pt = platform::testing;

namespace {

// The text is copied into a std::string before the local copy goes out of scope, so the caller
// never holds a pointer into it. A null from cStr() becomes "", because building a std::string
// from null is undefined.
std::string text(const String& s)
{
    String c(s);
    return c.cStr() ? c.cStr() : "";
}

// Calls that act or ask about a file append to one log, so comparing the log checks both which
// calls were made and their order. buildDestinations, findReader and ctrlDown only answer from the
// public fields and leave no trace, so a test cannot tell from the log whether they were called.
class Fake : public LauncherServices {
public:
    // Display name and platform id of each handheld to report. The order matters, since one case
    // expects the first entry to be taken when the remembered name is gone.
    std::vector<std::pair<const char*, int32_t>> found;
    bool reader = true;
    bool ctrl = false;
    bool book = true;
    std::vector<std::string> log;

    bool isBookFile(const String& path) override
    {
        log.push_back("book? " + text(path));
        return book;
    }
    void runPreviousHandler(const String& path) override { log.push_back("previous " + text(path)); }
    bool buildDestinations(foundation::Storage<foundation::Destination>& list) override
    {
        // The list belongs to the caller, so it is reset before the entries of found are appended
        // in their order.
        list.reset(0);
        for (auto [name, id] : found) {
            foundation::Destination d;
            d.displayName = String::fromCString(name);
            d.platformId = id;
            list.append(d);
        }
        return true;
    }
    bool findReader() override { return reader; }
    bool ctrlDown() override { return ctrl; }
    int32_t showMessage(uint32_t, uint32_t textId, uint32_t) override
    {
        // Only the id of the text is logged, so "message 5" says nothing about the other two
        // arguments.
        log.push_back("message " + std::to_string(textId));
        return 1;
    }
    bool openInReader(const String& argument) override
    {
        // The argument is logged exactly as received, which lets the tests see the quotes the
        // launcher puts round a path.
        log.push_back("reader " + text(argument));
        // The same flag answers findReader, so a fake without a reader also fails to start one.
        return reader;
    }
    void dispatchToDestination(int32_t platformId, const String& path, DialogThread* dialog) override
    {
        // The dialog is logged only as present or absent; its pointer value would differ from run
        // to run.
        log.push_back("dispatch " + std::to_string(platformId) + " " + text(path) + (dialog ? " with dialog" : ""));
    }
    int registerLauncher() override
    {
        log.push_back("register");
        // Registering gives 0 and unregistering gives 1, so the Switches test can see that the
        // result of the call becomes the exit code.
        return 0;
    }
    int unregisterLauncher() override
    {
        log.push_back("unregister");
        return 1;
    }
};

struct Flow : ::testing::Test {
    // As a member it is built before SetUp and destroyed after TearDown, so it outlasts everything
    // a test body does. Cases looped inside one test share it and must clear the registry values
    // themselves.
    TempRoot root{true};
    void SetUp() override { installResources("en"); }
    // Takes away the scripted answers, so that one test's script cannot answer a dialog of the
    // next.
    void TearDown() override { pt::removeResponder(); }
    void remember(const char* name, const char* v) { setValue(RegistryHive::CurrentUser, kReader, name, v); }
    std::string remembered(const char* name) { return value(RegistryHive::CurrentUser, kReader, name); }
};

// A switch counts only when it is the whole line, in any letter case. "/register now" has more
// after the switch, so it is treated as a path: it is tested as a book and then handed to the
// previous handler.
TEST_F(Flow, Switches)
{
    struct Case {
        const char* line;
        int exit;
        std::vector<std::string> log;
    } cases[] = {
        {"/register", 0, {"register"}},
        {"/REGSERVER", 0, {"register"}},
        {"/UnRegister", 1, {"unregister"}},
        {"/unregserver", 1, {"unregister"}},
        {"/register now", 0, {"book? /register now", "previous /register now"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Fake f;
        f.book = false;
        EXPECT_EQ(runLauncher(c.line, f), c.exit);
        EXPECT_EQ(f.log, c.log);
    }
}

// Each row sets the remembered values, the handhelds found and the command line, and expects an
// outcome reached without asking. For example, with "Casio BE" remembered but only Nokia (3) and
// Palm OS (4) found, the name matches nothing and the book goes to the first, 3. With /sendtopda
// and "no" remembered for sending, the switch wins and the remembered "Palm OS" gives 4.
TEST_F(Flow, DecisionTableWithoutTheDialog)
{
    struct Case {
        const char* name;
        const char* line;
        std::vector<std::pair<const char*, int32_t>> found;
        bool reader, ctrl;
        // Null leaves the value unset. The rows mix "yes", "Yes" and "YES", and "palm os" for
        // "Palm OS", because these are matched without regard to case.
        const char *lastToPda, *doesNotShow, *lastPlatform;
        int exit;
        std::vector<std::string> tail; // the log after the book test
    } cases[] = {
        {"not a book goes to the previous handler", nullptr, {}, true, false, nullptr, nullptr, nullptr, 0, {}},
        {"send with no handheld", "/sendtopda  /b/x.prc ", {}, true, false, nullptr, nullptr, nullptr, 1,
            {"message 5"}},
        {"send with one handheld", "/SENDTOPDA /b/x.prc", {{"Nokia", 3}}, true, false, nullptr, nullptr, nullptr, 0,
            {"dispatch 3 /b/x.prc with dialog"}},
        {"no reader and one handheld", "/b/x.prc", {{"Palm OS", 4}}, false, false, nullptr, nullptr, nullptr, 0,
            {"dispatch 4 /b/x.prc with dialog"}},
        {"remembered reading", "/b/x.prc", {{"Nokia", 3}}, true, false, "no", "yes", nullptr, 0,
            {"reader \"/b/x.prc\""}},
        {"remembered handheld by name", "/b/x.prc", {{"Nokia", 3}, {"Palm OS", 4}}, true, false, "YES", "Yes",
            "palm os", 0, {"dispatch 4 /b/x.prc with dialog"}},
        {"remembered handheld removed: the first", "/b/x.prc", {{"Nokia", 3}, {"Palm OS", 4}}, true, false, "yes",
            "yes", "Casio BE", 0, {"dispatch 3 /b/x.prc with dialog"}},
        {"send overrides remembered reading", "/sendtopda /b/x.prc", {{"Nokia", 3}, {"Palm OS", 4}}, true, false,
            "no", "yes", "Palm OS", 0, {"dispatch 4 /b/x.prc with dialog"}},
        {"remembered handheld with none installed", "/b/x.prc", {}, true, false, "yes", "yes", "Nokia", 1,
            {"message 5"}},
        {"reading on the PC with no handheld", "/b/x.prc", {}, true, false, "no", "yes", nullptr, 0,
            {"reader \"/b/x.prc\""}},
        {"a path with a quote is not put on a command", "/b/\"x.prc", {}, true, false, "no", "yes", nullptr, 0,
            {"message 15"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry lasts for the whole test, so values remembered by the previous row would
        // otherwise decide this one.
        platform::RegistryKey(RegistryHive::CurrentUser).deleteKey(kReader, true);
        if (c.lastToPda)
            remember("RedirectLastToPda", c.lastToPda);
        if (c.doesNotShow)
            remember("RedirectDoesNotShow", c.doesNotShow);
        if (c.lastPlatform)
            remember("RedirectLastPlatform", c.lastPlatform);
        Fake f;
        f.found = c.found;
        f.reader = c.reader;
        f.ctrl = c.ctrl;
        // A null line marks the row whose file is not a book; a fixed path then stands in for it
        // below.
        f.book = c.line != nullptr;
        const std::string line = c.line ? c.line : "/b/notes.txt";
        EXPECT_EQ(runLauncher(line, f), c.exit);
        // Must stop the test here, since log[0] and begin() + 1 below need at least one entry.
        ASSERT_FALSE(f.log.empty());
        if (!c.line) {
            EXPECT_EQ(f.log, (std::vector<std::string>{"book? /b/notes.txt", "previous /b/notes.txt"}));
            continue;
        }
        // rfind from position 0 can match only at the start, so this is a prefix test. It shows
        // the switch and the blanks after it are gone before the book test: "/sendtopda  /b/x.prc
        // " must give "book? /b/x.prc", not "book? /sendtopda".
        EXPECT_EQ(f.log[0].rfind("book? /b/", 0), 0u) << f.log[0];
        EXPECT_EQ(std::vector<std::string>(f.log.begin() + 1, f.log.end()), c.tail);
        EXPECT_EQ(pt::recordedDialogs().size(), 0u);
    }
}

// The same remembered values without Ctrl send the book straight to the reader, as the "remembered
// reading" row shows. Here Ctrl has to bring the dialog up all the same.
TEST_F(Flow, CtrlBringsTheDialogBackWithTheBoxChecked)
{
    remember("RedirectDoesNotShow", "yes");
    remember("RedirectLastToPda", "no");
    pt::installResponder({pt::ScriptedAnswer{platform::IDCANCEL, {}, ""}});
    Fake f;
    f.found = {{"Nokia", 3}};
    f.ctrl = true;
    EXPECT_EQ(runLauncher("/b/x.prc", f), 0);
    // Only the book test is logged: after a cancel neither the reader nor a handheld gets the
    // book, yet the exit code is 0.
    EXPECT_EQ(f.log, (std::vector<std::string>{"book? /b/x.prc"}));
    auto rec = pt::recordedDialogs();
    ASSERT_EQ(rec.size(), 1u);
    // The id and the checked state must meet in the same control; another checked control does not
    // count.
    bool boxChecked = false;
    for (const auto& ctl : rec[0].controls)
        boxChecked = boxChecked || (ctl.id == IDC_DO_NOT_SHOW && ctl.check == platform::BST_CHECKED);
    EXPECT_TRUE(boxChecked);
    EXPECT_EQ(remembered("RedirectDoesNotShow"), "yes"); // a cancel changes nothing
}

TEST_F(Flow, AnswersOfTheDialogAreRemembered)
{
    struct Case {
        const char* name;
        std::vector<pt::ControlInput> inputs;
        std::vector<std::string> tail;
        const char *toPda, *doesNotShow, *lastPlatform;
        // Default path, with a blank in it to show the quoting; only the row with quotes in the
        // path replaces it.
        const char* line = "/b/my book.prc";
    } cases[] = {
        {"read on the PC", {pt::ControlInput{IDC_READ_ON_PC, pt::ControlInput::Check, "", -1, true}},
            {"reader \"/b/my book.prc\""}, "no", "no", "<none>"},
        {"read on the PC a book whose path cannot be quoted",
            {pt::ControlInput{IDC_READ_ON_PC, pt::ControlInput::Check, "", -1, true}}, {"message 15"}, "no", "no",
            "<none>", "/b/my \"book\".prc"},
        {"a handheld, not asking again",
            {pt::ControlInput{IDC_DESTINATIONS, pt::ControlInput::Select, "", 1, true},
                pt::ControlInput{IDC_DO_NOT_SHOW, pt::ControlInput::Check, "", -1, true}},
            {"dispatch 4 /b/my book.prc with dialog"}, "yes", "yes", "Palm OS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RegistryKey(RegistryHive::CurrentUser).deleteKey(kReader, true);
        // One answer per case, pressing OK after the row's inputs have been applied.
        pt::installResponder({pt::ScriptedAnswer{platform::IDOK, c.inputs, ""}});
        Fake f;
        // The Select input with index 1 counts from zero in this order, so it picks Palm OS and
        // the log shows id 4.
        f.found = {{"Nokia", 3}, {"Palm OS", 4}};
        EXPECT_EQ(runLauncher(c.line, f), 0);
        EXPECT_EQ(std::vector<std::string>(f.log.begin() + 1, f.log.end()), c.tail);
        // The choice is stored even when it could not be carried out: the row with a quoted path
        // ends in message 15 and still remembers "no".
        EXPECT_EQ(remembered("RedirectLastToPda"), c.toPda);
        EXPECT_EQ(remembered("RedirectDoesNotShow"), c.doesNotShow);
        EXPECT_EQ(remembered("RedirectLastPlatform"), c.lastPlatform);
    }
}

// The switch settles that the book is sent, so the stored "no" does not lead to the reader; only
// the handheld is open.
TEST_F(Flow, SendingWithSeveralHandheldsAsksOnlyWhichOne)
{
    remember("RedirectLastToPda", "no");
    remember("RedirectLastPlatform", "Palm OS");
    // No inputs, so OK accepts whatever the dialog had preselected. Dispatch to 4 therefore shows
    // that the remembered "Palm OS" was preselected, not the first entry, Nokia with 3.
    pt::installResponder({pt::ScriptedAnswer{platform::IDOK, {}, ""}});
    Fake f;
    f.found = {{"Nokia", 3}, {"Palm OS", 4}};
    EXPECT_EQ(runLauncher("/sendtopda /b/x.prc", f), 0);
    EXPECT_EQ(std::vector<std::string>(f.log.begin() + 1, f.log.end()),
        (std::vector<std::string>{"dispatch 4 /b/x.prc with dialog"}));
    // Sending replaces the "no" stored at the start.
    EXPECT_EQ(remembered("RedirectLastToPda"), "yes");
}

// An empty line opens a file dialog, and the picked path then goes through the same book test as
// one given on the command line.
TEST_F(Flow, WithoutACommandLineTheUserPicksTheBook)
{
    remember("LastDir", "/books");
    pt::installResponder({pt::ScriptedAnswer{platform::IDOK, {}, "/picked/a book.prc"}});
    Fake f;
    // Not a book, so the run ends at the previous handler and no second dialog is needed.
    f.book = false;
    EXPECT_EQ(runLauncher("", f), 0);
    EXPECT_EQ(f.log, (std::vector<std::string>{"book? /picked/a book.prc", "previous /picked/a book.prc"}));
    // The folder of the picked file replaces the one the dialog opened in: "/picked/a book.prc"
    // leaves "/picked".
    EXPECT_EQ(remembered("LastDir"), "/picked");
    auto rec = pt::recordedDialogs();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].kind, pt::RecordedDialog::OpenFile);
    EXPECT_EQ(rec[0].folder, "/books");
    EXPECT_NE(rec[0].text.find("Inkvale eBooks or PalmDoc files"), std::string::npos);

    pt::installResponder({pt::ScriptedAnswer{platform::IDCANCEL, {}, ""}});
    Fake cancelled;
    // Cancelling the file dialog exits with 1, unlike cancelling the destination dialog, which
    // exits with 0. No file is tested and the folder stays as it was.
    EXPECT_EQ(runLauncher("", cancelled), 1);
    EXPECT_TRUE(cancelled.log.empty());
    EXPECT_EQ(remembered("LastDir"), "/picked");
}

TEST_F(Flow, CommandLineFromArguments)
{
    // Writable arrays, because the argument vector has type char** and string literals cannot be
    // bound to it.
    char a0[] = "launcher", a1[] = "/sendtopda", a2[] = "/b/my book.prc", blank[] = "  /x";
    char* two[] = {a0, a1, a2};
    // The program name is left out and the rest is joined with single blanks, without quotes, so a
    // path with blanks stays readable as the remainder of the line.
    EXPECT_EQ(commandLineOf(3, two), "/sendtopda /b/my book.prc");
    char* lead[] = {a0, blank};
    EXPECT_EQ(commandLineOf(2, lead), "/x");
    // The count decides, not the array: with 1 there is only the program name, although two holds
    // more.
    EXPECT_EQ(commandLineOf(1, two), "");
}

} // namespace

namespace {

// The program's own dispatch, with only the reader's start recorded.
class RecordingReader : public LauncherServices {
public:
    std::vector<std::string> started;
    // Overrides just the start of the reader and reports success; message boxes are caught by the
    // responder instead.
    bool openInReader(const String& argument) override
    {
        started.push_back(text(argument));
        return true;
    }
};

// Calls the dispatch directly, without runLauncher and without a progress dialog. Each row expects
// a message box, a start of the reader, or neither. A path containing a quote must give the
// message and no start, since it cannot be put between quotes.
TEST_F(Flow, DispatchToEachDestination)
{
    struct Case {
        const char* name;
        int32_t platformId;
        bool savedHandler;
        const char* message; // the message box's text, or null
        const char* reader;  // the reader's arguments, or null
        const char* path = "/b/my book.prc";
    } cases[] = {
        {"the desktop manager through the reader", foundation::PLATFORM_QUILLOX, false, nullptr,
            "/sendtopda=quillox \"/b/my book.prc\""},
        {"the desktop manager, a path that cannot be quoted", foundation::PLATFORM_QUILLOX, false,
            "Cannot open eBook file on your PC", nullptr, "/b/my \"book.prc"},
        {"Palm without a saved handler", foundation::PLATFORM_PALM, false, "Some error happened while copying the file.",
            nullptr},
        {"Palm with a saved handler that does nothing", foundation::PLATFORM_PALM, true, nullptr, nullptr},
        {"Windows CE without its library", foundation::PLATFORM_CE, false, "Some error happened while copying the file.",
            nullptr},
        {"the older desktop manager, not installed", foundation::PLATFORM_PENDRA, false,
            "Please connect your Pendra and run the Pendra Desktop Manager first.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The saved handler lives under LocalMachine, so that is the hive to clear between rows.
        platform::RegistryKey(RegistryHive::LocalMachine).deleteKey(kReader, true);
        if (c.savedHandler) {
            // These two values are all that separates the two Palm rows: with them no message box
            // appears, without them the copy error does.
            setValue(RegistryHive::LocalMachine, kReader, "RedirectOldName", "");
            setValue(RegistryHive::LocalMachine, kReader, "RedirectOldCommand", "");
        }
        pt::installResponder({pt::ScriptedAnswer{platform::IDOK, {}, ""}});
        RecordingReader r;
        r.dispatchToDestination(c.platformId, String::fromCString(c.path), nullptr);
        auto rec = pt::recordedDialogs();
        if (c.message) {
            ASSERT_EQ(rec.size(), 1u);
            EXPECT_EQ(rec[0].text, c.message);
            EXPECT_EQ(rec[0].caption, "Inkvale Reader");
        } else {
            EXPECT_TRUE(rec.empty());
        }
        // Compares the whole list, so a row without reader arguments also fails if the reader was
        // started at all.
        EXPECT_EQ(r.started, c.reader ? std::vector<std::string>{c.reader} : std::vector<std::string>{});
    }
}

// "nl" expects the same "Cancel" as "en", while the other languages have their own word. The
// listed ids must give some text in every language, without fixing the wording.
TEST_F(Flow, TextsInTheUsersLanguage)
{
    struct Case {
        const char* language;
        const char* cancel;
    } cases[] = {{"en", "Cancel"}, {"de", "Abbrechen"}, {"fr", "Annuler"}, {"es", "Cancelar"}, {"nl", "Cancel"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        installResources(c.language);
        EXPECT_EQ(loadText(12), c.cancel);
        EXPECT_EQ(loadText(104), ""); // no such text
        for (uint32_t id : {1u, 2u, 3u, 5u, 9u, 10u, 11u, 13u, 20u, 101u, 102u, 103u, 105u, 106u, 107u, 108u, 109u})
            EXPECT_FALSE(loadText(id).empty()) << id;
    }
    // Checked after the loop, so with "nl" still installed.
    EXPECT_EQ(loadText(102), "System\\Apps\\Zevoreader");
    // Puts English back, so the last language of the loop does not stay installed after the test.
    installResources("en");
}

} // namespace
