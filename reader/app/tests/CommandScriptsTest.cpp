// Scripts run on the reader's own view: the open-and-run form on real
// books, and the questions a book's commands ask before they start a
// program or hand an address to the browser.
#include "reader/app/commands/CommandLink.h"
#include "reader/app/commands/LinkFollower.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/geometry/LinkValue.h"
#include "platform/system/Registry.h"
#include "platform/controls/ControlTypes.h"
#include "platform/DialogTesting.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/AnsiText.h"
#include "support/FakeSubViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using foundation::ByteString;
using readertest::ansi;
namespace pt = platform::testing;

ByteString bytes(const std::string& s)
{
    return ByteString(s.data(), uint32_t(s.size()));
}

class CommandScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program folder of the build holds the interface texts.
        ASSERT_FALSE(session.openIn(ansi(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/")));
        ASSERT_FALSE(session.createLibrary(nullptr));
        view = session.mainWindow->view;
        ASSERT_NE(view, nullptr);
        view->subViews = &subViews;
    }
    void TearDown() override { pt::removeResponder(); }

    // A book with a contents guide entry and a few words.
    std::string book(const std::string& name)
    {
        engine::testing::BookSpec spec;
        spec.text = "<HTML><HEAD><GUIDE><REFERENCE TYPE=toc TITLE=Contents FILEPOS=0000040></GUIDE>"
                    "<dc:Title>Guided Book</dc:Title></HEAD><BODY><P>Some words of the book.</P></BODY></HTML>";
        spec.headerVersion = 2;
        const std::string path = root / name;
        EXPECT_TRUE(engine::testing::writeFile(path, engine::testing::buildBook(spec).file));
        return path;
    }

    std::string shown() const
    {
        const engine::Location* l = view->currentLocation();
        return l ? std::string(l->text.view()) : std::string();
    }

    bool run(const std::string& script, int32_t origin)
    {
        return reader::runScript(*view, bytes(script), foundation::Point{}, origin);
    }

    // A program that appends one line per argument, then "end", to a file,
    // in one write so that runs side by side do not mix.
    std::string recorder(const std::string& output)
    {
        const std::string path = root / "recorder.sh";
        std::ofstream(path) << "#!/bin/sh\nrun=$(printf '%s\\n' \"$@\"; echo end)\nprintf '%s\\n' \"$run\" >> \""
                            << output << "\"\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // The runs in the file once it holds `count` of them, each as its
    // arguments joined by "|", sorted (the programs run side by side).
    static std::vector<std::string> recorded(const std::string& output, size_t count)
    {
        std::vector<std::string> runs;
        for (int i = 0; i < 2000; ++i) {
            runs.clear();
            std::string run;
            std::ifstream in(output);
            for (std::string line; std::getline(in, line);) {
                if (line == "end") {
                    runs.push_back(run);
                    run.clear();
                } else {
                    run += (run.empty() ? "" : "|") + line;
                }
            }
            if (runs.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::sort(runs.begin(), runs.end());
        return runs;
    }

    platformtest::TempRoot root{true};
    reader::ReaderSession session;
    reader::ReaderView* view = nullptr;
    readertest::FakeSubViews subViews;
};

TEST_F(CommandScripts, OpenAndACommandRunOnTheBookNamedRelativeToTheShownOne)
{
    const std::string first = book("first.prc");
    const std::string second = book("book.prc");
    ASSERT_TRUE(view->navigate(bytes(first)));

    ASSERT_TRUE(run("open('book.prc'); goto_toc()", foundation::LINK_FROM_CONTENT));
    EXPECT_EQ(shown(), second);
    EXPECT_EQ(view->subView(), nullptr);

    // goto_page cannot be run on opening: the view steps back.
    ASSERT_TRUE(view->navigate(bytes(first)));
    EXPECT_FALSE(run("open('book.prc'); goto_page(5)", foundation::LINK_FROM_CONTENT));
    EXPECT_EQ(shown(), first);
    // A malformed second command runs nothing at all.
    const size_t places = view->history().size();
    EXPECT_FALSE(run("open('book.prc'); goto_pages(5)", foundation::LINK_FROM_CONTENT));
    EXPECT_FALSE(run("open('book.prc'); bookmarks.goto_toc()", foundation::LINK_FROM_CONTENT));
    EXPECT_EQ(shown(), first);
    EXPECT_EQ(view->history().size(), places);
}

TEST_F(CommandScripts, TheIndexSearchLineOfALookUpOpensTheDictionary)
{
    const std::string dictionary = book("dictionary.prc");
    ASSERT_TRUE(view->navigate(bytes(book("reading.prc"))));
    // The line the look-up popup writes under a word's entry.
    foundation::LinkValue link(foundation::LINK_SCRIPT, foundation::LINK_FROM_GENERATED);
    link.target = bytes("window.open('" + dictionary + "');index_search('','','word')");
    EXPECT_TRUE(reader::followLink(*view, &link, foundation::Point{}));
    EXPECT_EQ(shown(), dictionary);
    EXPECT_EQ(subViews.indexes, 1);
    EXPECT_EQ(view->fragment().view().substr(0, 10), "$ktqindex&");
}

TEST_F(CommandScripts, ABooksProgramStartsOnlyWhenTheUserSaysYes)
{
    const std::string output = root / "program.out";
    const std::string program = recorder(output);
    const std::string script = "start_external_app('" + program + "', 'one \"two three\"')";

    pt::installResponder({pt::ScriptedAnswer{platform::IDNO, {}, {}}});
    run(script, foundation::LINK_FROM_CONTENT);
    std::vector<pt::RecordedDialog> asked = pt::recordedDialogs();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(program), std::string::npos);
    EXPECT_NE(asked[0].text.find("one \"two three\""), std::string::npos);
    EXPECT_TRUE(asked[0].type & platform::MB_YESNO);

    pt::installResponder({pt::ScriptedAnswer{platform::IDYES, {}, {}}});
    run(script, foundation::LINK_FROM_CONTENT);
    // The reader's own pages ask nothing.
    run("start_external_app('" + program + "', 'own')", foundation::LINK_FROM_GENERATED);
    EXPECT_EQ(pt::recordedDialogs().size(), 1u);
    // Two runs: the No started nothing.
    EXPECT_EQ(recorded(output, 2), std::vector<std::string>({"one|two three", "own"}));
}

TEST_F(CommandScripts, OnlyWebAddressesReachTheBrowser)
{
    const std::string output = root / "browser.out";
    const std::string program = recorder(output);
    const platform::RegistryKey classes(platform::RegistryHive::ClassesRoot);
    platform::RegistryKey key;
    ASSERT_FALSE(classes.createKey(".htm", key));
    ASSERT_FALSE(key.setString("", "htmlfile"));
    ASSERT_FALSE(classes.createKey("htmlfile\\Shell\\open\\command", key));
    ASSERT_FALSE(key.setString("", "\"" + program + "\" \"%1\""));

    pt::installResponder(std::vector<pt::ScriptedAnswer>{});
    for (const std::string address : {"file:x", "file:///etc/passwd", "javascript:x", "http:", "mailto:a@b", "/tmp/x"})
        run("start_web_browser('" + address + "')", foundation::LINK_FROM_CONTENT);
    run("start_web_browser('" + std::string("HTTPS://127.0.0.1:1/a") + "')", foundation::LINK_FROM_CONTENT);
    session.mainWindow->controller->openInBrowser(bytes("file:y"));
    session.mainWindow->controller->openInBrowser(bytes("http://127.0.0.1:1/b"));
    EXPECT_EQ(recorded(output, 2), std::vector<std::string>({"HTTPS://127.0.0.1:1/a", "http://127.0.0.1:1/b"}));
    EXPECT_TRUE(pt::recordedDialogs().empty());
}

} // namespace
