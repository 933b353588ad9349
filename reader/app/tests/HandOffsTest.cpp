// The controller's hand-offs: the clipboard (read through the platform's
// test hook), the browser and other programs (recorder programs that write
// the arguments they got), the outside dictionary's window and the sending
// of books to the device-send job and to the launcher.
#include "reader/app/commands/HandOffs.h"
#include "reader/app/commands/ReaderController.h"

#include "foundation/text/ByteString.h"
#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"
#include "platform/Message.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/Window.h"
#include "platform/tests/support/ProgramRecorder.h"
#include "platform/tests/support/TempRoot.h"
#include "platform/ui/Clipboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using foundation::ByteString;
using platformtest::recordedArguments;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Takes the length from the string, so zero bytes inside it don't cut it short.
ByteString bytes(const std::string& s) { return ByteString(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())); }

// Decodes with the process's ANSI code page, so bytes such as 0xC4 become the character that page
// gives them.
foundation::String ansiText(const std::string& s)
{
    foundation::String out;
    out.assign(s.data(), uint32_t(s.size()), foundation::ansiCodePage());
    return out;
}

// A format that isn't on the clipboard reads as no bytes, so a comparison fails instead of
// throwing.
Bytes clipboard(uint32_t format) { return platform::testing::clipboardData(format).value_or(Bytes{}); }

class HandOffs : public ::testing::Test {
protected:
    // An empty name sets the key's default value, which is where associate() puts both of its
    // strings. A failed ASSERT ends only this helper.
    void setValue(platform::RegistryHive hive, const std::string& path, const std::string& name,
                  const std::string& value)
    {
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey(hive).createKey(path, key), 0);
        ASSERT_EQ(key.setString(name, value), 0);
    }
    // Links the extension to a class and the class to its open command. The class name is the same
    // for each extension, so a later call replaces the command for those associated earlier.
    void associate(const std::string& extension, const std::string& commandLine)
    {
        setValue(platform::RegistryHive::ClassesRoot, extension, "", "Test.File");
        setValue(platform::RegistryHive::ClassesRoot, "Test.File\\Shell\\open\\command", "", commandLine);
    }
    std::string file(const std::string& name)
    {
        const std::string path = root / name;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete when its path is returned.
        std::ofstream(path) << "x";
        return path;
    }

    // Must stay the first member: the recorder and its output file are placed below this folder
    // when the members after it are initialised.
    platformtest::TempRoot root{true};
    const std::string out = root / "program.out";
    // Running this program writes its arguments to out, where recordedArguments() picks them up.
    const std::string program = platformtest::writeRecorder(root / "programs/recorder", out);
    reader::ReaderController controller;
};

TEST_F(HandOffs, CopiedTextGoesOutAsUnicodeAndAsAnsiText)
{
    foundation::String wide;
    // The length counts bytes, not characters: two UTF-16 units are 4.
    wide.assign(u"\u00C4\u20AC", 4, foundation::CODE_PAGE_UTF16);
    const struct {
        const char* name;
        foundation::String text;
        Bytes unicode, ansi;
    } cases[] = {
        {"A with diaeresis", ansiText("\xC4"), {0xC4, 0, 0, 0}, {0xC4, 0}},
        {"UTF-16 text", wide, {0xC4, 0, 0xAC, 0x20, 0, 0}, {0xC4, 0x80, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.copyText(c.text);
        EXPECT_EQ(clipboard(platform::CF_UNICODETEXT), c.unicode);
        EXPECT_EQ(clipboard(platform::CF_OEMTEXT), c.ansi);
    }

    // A long text arrives whole in both formats.
    std::string longText;
    for (int i = 0; i < 10000; ++i)
        longText += char('a' + i % 26);
    controller.copyText(ansiText(longText));
    Bytes ansi(longText.begin(), longText.end()), unicode;
    ansi.push_back(0);
    // The text is only a to z, so each UTF-16 unit is the letter followed by a zero byte.
    for (char c : longText)
        unicode.insert(unicode.end(), {uint8_t(c), 0});
    unicode.insert(unicode.end(), {0, 0});
    EXPECT_EQ(clipboard(platform::CF_UNICODETEXT), unicode);
    EXPECT_EQ(clipboard(platform::CF_OEMTEXT), ansi);

    // An empty text leaves the clipboard as it was.
    controller.copyText(foundation::String());
    EXPECT_EQ(clipboard(platform::CF_OEMTEXT), ansi);
    // So does a clipboard that another thread holds open.
    ASSERT_TRUE(platform::openClipboard(nullptr));
    // The copy runs on a second thread because this one holds the clipboard; the join keeps it
    // held until the attempt is over.
    std::thread([&] { controller.copyText(ansiText("taken")); }).join();
    ASSERT_TRUE(platform::closeClipboard());
    EXPECT_EQ(clipboard(platform::CF_OEMTEXT), ansi);
}

TEST_F(HandOffs, TheBrowserGetsTheAddressAsItsOneArgument)
{
    // The command's own -new is missing from the arguments expected below: the association
    // supplies the program, and the address is passed alone, its spaces and quotes unsplit.
    associate(".htm", "\"" + program + "\" -new \"%1\"");
    // The second address has its scheme in capitals and must be accepted as well.
    for (const std::string address : {"http://127.0.0.1:1/a b.htm", "HTTPS://127.0.0.1:1/q?x=\"y z\"&w"}) {
        SCOPED_TRACE(address);
        // Without this the output of the previous address could pass for the new one.
        std::filesystem::remove(out);
        controller.openInBrowser(bytes(address));
        EXPECT_EQ(recordedArguments(out), Lines{address});
    }

    // Counting started processes shows that nothing ran without waiting for output that never
    // comes. Refused are other schemes, "http:" with nothing behind it and a plain path.
    const uint64_t before = platform::testing::processesStarted();
    for (const std::string address : {"file:///etc/passwd", "javascript:alert(1)", "http:", "/tmp/x.htm"})
        controller.openInBrowser(bytes(address));
    EXPECT_EQ(platform::testing::processesStarted(), before);

    // Without an association the desktop's opener gets the address.
    ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::ClassesRoot).deleteKey(".htm"), 0);
    const std::string desktopOut = root / "desktop.out";
    platformtest::writeRecorder(root / "opener/xdg-open", desktopOut);
    // Puts the recorder named xdg-open ahead in the search path; the object has to live until the
    // call below is done.
    platformtest::PathPrefix path(root / "opener");
    controller.openInBrowser(bytes("http://127.0.0.1:1/a b"));
    EXPECT_EQ(recordedArguments(desktopOut), Lines{"http://127.0.0.1:1/a b"});
}

// A global because the window procedure is a plain function without access to the fixture; 0 means
// that no look-up message has arrived.
platform::UINT lastDictionaryMessage = 0;

// Only notes the look-up message; everything, that message included, still goes to the default
// handling.
platform::LRESULT dictionaryProcedure(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                      platform::LPARAM lParam)
{
    if (message == reader::DICTIONARY_LOOKUP_MESSAGE)
        lastDictionaryMessage = message;
    return platform::defWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(HandOffs, TheOutsideDictionaryGetsTheWordThroughItsWindow)
{
    platform::WNDCLASS wc;
    wc.lpfnWndProc = dictionaryProcedure;
    wc.lpszClassName = "HandOffsDictionary";
    platform::registerClass(wc);
    // The title differs in case from the program names used below and has "2001" added, and the
    // window still has to be found.
    const platform::HWND dictionary = platform::createWindowEx(0, "HandOffsDictionary", "PETIT VERBARIUM 2001",
                                                               platform::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                                                               nullptr);
    ASSERT_NE(dictionary, nullptr);
    // Empties the thread's message queue, so that a posted message reaches the window procedure
    // before the checks.
    const auto pump = [] {
        platform::MSG m;
        while (platform::peekMessage(&m, nullptr, 0, 0, platform::PM_REMOVE))
            platform::dispatchMessage(&m);
    };
    const uint64_t before = platform::testing::processesStarted();
    // Without a word the dictionary window gets no look-up message.
    controller.startExternalProgram(bytes("petit VERBARIUM"), ByteString());
    pump();
    EXPECT_EQ(lastDictionaryMessage, 0u);

    controller.startExternalProgram(bytes("Petit Verbarium"), bytes("chat"));
    pump();
    char title[64] = {};
    platform::getWindowText(dictionary, title, sizeof title);
    // The word travels as the window's title; the message only tells the dictionary to look it up.
    EXPECT_STREQ(title, "chat");
    EXPECT_EQ(lastDictionaryMessage, reader::DICTIONARY_LOOKUP_MESSAGE);
    // Covers both calls: with the dictionary's window open, no program is started.
    EXPECT_EQ(platform::testing::processesStarted(), before);
    platform::destroyWindow(dictionary);
}

TEST_F(HandOffs, ProgramsGetTheirArgumentsAndDocumentsTheirAssociation)
{
    // The web-content program from its registry value.
    const uint64_t before = platform::testing::processesStarted();
    // The registry value isn't set yet, so the placeholder leads to no program and nothing starts.
    controller.startExternalProgram(bytes("%FEEDLOOM%"), bytes("-x"));
    EXPECT_EQ(platform::testing::processesStarted(), before);
    setValue(platform::RegistryHive::CurrentUser, "Software\\Inkvale\\Feedloom", "FEEDLOOM EXE", program);
    // The placeholder is recognised in small letters too, and the quoted words arrive as one
    // argument without their quotes.
    controller.startExternalProgram(bytes("%feedloom%"), bytes("-update \"two words\""));
    EXPECT_EQ(recordedArguments(out), (Lines{"-update", "two words"}));

    // A "program" that is a document opens through its association.
    std::filesystem::remove(out);
    associate(".tst", "\"" + program + "\" \"%1\"");
    const std::string document = file("notes.tst");
    // The arguments given for a document are dropped: the associated program gets only its path.
    controller.startExternalProgram(bytes(document), bytes("unused"));
    EXPECT_EQ(recordedArguments(out), Lines{document});
}

TEST_F(HandOffs, BooksGoToTheDeviceJobOrToTheLauncher)
{
    const std::string book = file("my book.prc");
    const uint64_t before = platform::testing::processesStarted();
    // No send program is registered yet, so the call reports failure even though the book exists.
    EXPECT_FALSE(controller.sendToDevice(bytes(book), bytes("casio")));
    EXPECT_EQ(platform::testing::processesStarted(), before);

    setValue(platform::RegistryHive::LocalMachine, "SOFTWARE\\InkvaleHouse\\Inkvale Reader", "SendBookTWFullName",
             program);
    // From here on the program is registered, so it is the missing file and the empty path that
    // are refused.
    EXPECT_FALSE(controller.sendToDevice(bytes(root / "missing.prc"), bytes("casio")));
    EXPECT_FALSE(controller.sendToDevice(ByteString(), bytes("casio")));
    EXPECT_EQ(platform::testing::processesStarted(), before);
    // With a capital letter the name still goes to the registered program, with a plain
    // "/sendtopda" and the path, space included, as one argument.
    EXPECT_TRUE(controller.sendToDevice(bytes(book), bytes("Quillox")));
    EXPECT_EQ(recordedArguments(out), (Lines{"/sendtopda", book}));

    // "quillox" starts this program itself: a helper stands in for the
    // reader on both ends.
    platform::Process sender =
        platform::startProcess(INKVALE_TEST_HELPER_DIR "/readerapp_DeviceHandOff", std::vector<std::string>{book});
    ASSERT_TRUE(sender.valid());
    // The helper has to end before its exit code and the recorded arguments are read.
    ASSERT_EQ(sender.wait(platform::INFINITE), platform::WAIT_OBJECT_0);
    // Starts as a failure, so a code that was never filled in can't pass for success.
    uint32_t code = 1;
    ASSERT_TRUE(sender.exitCode(code));
    EXPECT_EQ(code, 0u);
    // Here the device name is part of the switch, unlike the call to the registered program above.
    EXPECT_EQ(recordedArguments(book + ".sent"), (Lines{"/sendtopda=quillox", book}));
}

} // namespace
