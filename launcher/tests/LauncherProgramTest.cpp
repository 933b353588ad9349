// The launcher program itself, started with a private INKVALE_ROOT and a
// recording stub as the reader and as the previous ".prc" handler.
#include "platform/io/HandheldSoftware.h"
#include "platform/system/Process.h"

#include "support/LauncherTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace launchertest;
using platform::RegistryHive;

namespace {

const std::string kLauncher = INKVALE_TEST_HELPER_DIR "/../bin/launcher";
const std::string kRecorder = INKVALE_TEST_HELPER_DIR "/launcherapp_recorder";

struct Program : ::testing::Test {
    TempRoot root{true};
    void SetUp() override
    {
        setValue(RegistryHive::LocalMachine, kReader, "PCReaderFullName", kRecorder);
        setValue(RegistryHive::CurrentUser, kReader, "RedirectDoesNotShow", "yes");
    }
    // Runs the launcher with the arguments; its standard error in *err.
    int run(const std::vector<std::string>& args, std::string* err = nullptr)
    {
        std::string line = "'" + kLauncher + "'";
        for (const std::string& a : args)
            line += " '" + a + "'";
        line += " 2>'" + (root / "stderr.txt") + "'";
        const int status = std::system(line.c_str());
        if (err)
            *err = readText(root / "stderr.txt");
        return WEXITSTATUS(status);
    }
    std::string recorded()
    {
        // The stub runs on after the launcher ends: wait for its record.
        for (int i = 0; i < 500; ++i) {
            const std::string r = readText(root / "recorded.txt");
            if (r.find("--\n") != std::string::npos)
                return r;
            usleep(10000);
        }
        return readText(root / "recorded.txt");
    }
};

TEST_F(Program, ABookReachesTheReader)
{
    const std::string book = root / "my book.prc";
    ASSERT_TRUE(writeText(book, palmDatabase("BOOK", "ZEVO", "text")));
    EXPECT_EQ(run({book}), 0);
    EXPECT_EQ(recorded(), book + "\n--\n");
}

TEST_F(Program, ANameTheAnsiPageCannotSpellArrivesWhole)
{
    // Greek letters, in a folder with a blank.
    std::filesystem::create_directory(root / "my books");
    const std::string book = root / "my books/\xce\x92\xce\xb9\xce\xb2\xce\xbb\xce\xaf\xce\xbf.prc";
    ASSERT_TRUE(writeText(book, palmDatabase("BOOK", "ZEVO", "text")));
    EXPECT_EQ(run({book}), 0);
    EXPECT_EQ(recorded(), book + "\n--\n");

    // A file that is not a book goes to the previous handler by that name too.
    std::filesystem::remove(root / "recorded.txt");
    setValue(RegistryHive::LocalMachine, kReader, "RedirectOldName", "palm.file");
    setValue(RegistryHive::LocalMachine, kReader, "RedirectOldCommand", "\"" + kRecorder + "\" -install %1");
    const std::string notes = root / "my books/\xce\xb1.txt";
    ASSERT_TRUE(writeText(notes, "not a book"));
    EXPECT_EQ(run({notes}), 0);
    EXPECT_EQ(recorded(), "-install\n" + notes + "\n--\n");
}

TEST_F(Program, APalmDocFileIsABookToo)
{
    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    ASSERT_TRUE(writeText(root / "story.txt", "Once upon a time.\n"));
    const std::string book = root / "story.pdb";
    const std::string make = "txt2pdbdoc 'A Story' '" + (root / "story.txt") + "' '" + book + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    EXPECT_EQ(run({book}), 0);
    EXPECT_EQ(recorded(), book + "\n--\n");
}

TEST_F(Program, ATextFileGoesToThePreviousHandler)
{
    setValue(RegistryHive::LocalMachine, kReader, "RedirectOldName", "palm.file");
    setValue(RegistryHive::LocalMachine, kReader, "RedirectOldCommand", "\"" + kRecorder + "\" -install \"%1\"");
    const std::string notes = root / "notes.txt";
    ASSERT_TRUE(writeText(notes, "not a book"));
    EXPECT_EQ(run({notes}), 0);
    EXPECT_EQ(recorded(), "-install\n" + notes + "\n--\n");
}

TEST_F(Program, SendingWithNoHandheldSaysSo)
{
    const std::string book = root / "x.prc";
    ASSERT_TRUE(writeText(book, palmDatabase("BOOK", "ZEVO", "text")));
    std::string err;
    EXPECT_EQ(run({"/sendtopda", book}, &err), 1);
    EXPECT_NE(err.find("It seems that you have no PDA"), std::string::npos) << err;
    EXPECT_EQ(readText(root / "recorded.txt"), "<missing>");
}

TEST_F(Program, SendingToTheOnlyHandheld)
{
    const std::string book = root / "my book.prc";
    ASSERT_TRUE(writeText(book, palmDatabase("BOOK", "ZEVO", "text")));
    // The desktop manager gets the book through the reader.
    ASSERT_TRUE(platform::installHandheldSoftware(platform::HandheldSoftware::QuilloxDesktop));
    EXPECT_EQ(run({"/sendtopda", book}), 0);
    EXPECT_EQ(recorded(), "/sendtopda=quillox\n" + book + "\n--\n");

    // A handheld whose device has no drive to take the book: the progress
    // dialog comes and goes, and the copy is reported as failed, also in
    // the exit code.
    ASSERT_TRUE(platform::removeHandheldSoftware(platform::HandheldSoftware::QuilloxDesktop));
    ASSERT_TRUE(platform::installHandheldSoftware(platform::HandheldSoftware::Nokia));
    std::string err;
    EXPECT_EQ(run({"/SendToPda", book}, &err), 1);
    EXPECT_NE(err.find("An error occured while copying the eBook on your PDA."), std::string::npos) << err;
}

TEST_F(Program, RegistersItself)
{
    EXPECT_EQ(run({"/REGISTER"}), 0);
    const std::string command = value(RegistryHive::ClassesRoot, "inkvale.ebook\\Shell\\open\\command", "");
    EXPECT_NE(command.find("launcher\" \"%1\""), std::string::npos) << command;
    EXPECT_EQ(run({"/unregister"}), 0);
    EXPECT_EQ(value(RegistryHive::ClassesRoot, ".prc", ""), "<no key>");
    EXPECT_EQ(run({"/unregister"}), 1);
}

TEST_F(Program, RefusesToRegisterFromAFolderThatCodePage1252CannotSpell)
{
    // A copy, as /proc/self/exe names the file itself, not a link to it.
    const std::string folder = root / "\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb8"; // Cyrillic
    std::filesystem::create_directory(folder);
    const std::string copy = folder + "/launcher";
    std::filesystem::copy_file(kLauncher, copy);
    const std::string line = "'" + copy + "' /register 2>'" + (root / "stderr.txt") + "'";
    const int status = std::system(line.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(readText(root / "stderr.txt").find("cannot register itself from a folder"), std::string::npos)
        << readText(root / "stderr.txt");
    EXPECT_EQ(value(RegistryHive::ClassesRoot, ".prc", ""), "<no key>");
    EXPECT_EQ(value(RegistryHive::ClassesRoot, "inkvale.ebook\\Shell\\open\\command", ""), "<no key>");

    // A folder name 1252 holds is no reason to refuse.
    const std::string latin = root / "B\xc3\xbc\x63her"; // "Bücher"
    std::filesystem::create_directory(latin);
    std::filesystem::copy_file(kLauncher, latin + "/launcher");
    const std::string again = "'" + latin + "/launcher' /register 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(again.c_str())), 0);
    EXPECT_NE(value(RegistryHive::ClassesRoot, "inkvale.ebook\\Shell\\open\\command", "").find("B\xfc\x63her"),
        std::string::npos);
}

} // namespace
