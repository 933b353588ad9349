// A book's sound and video through the controller: the clips of a reference
// written as temporary files with their playlist, the playlist handed to the
// media host (the platform's fake, which records what it is asked and fails
// when told), the offer of the player's download page, and the popup
// viewer's choice between the media host, the desktop's opener and nothing.
#include "reader/app/media/MediaHost.h"
#include "reader/app/support/ProgramStrings.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/media/VoiceRecorder.h"

#include "platform/DialogTesting.h"
#include "platform/controls/ControlTypes.h"
#include "platform/media/MediaHost.h"
#include "platform/media/MediaTesting.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/tests/support/ProgramRecorder.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace pt = platform::testing;
using platformtest::readText;
using Lines = std::vector<std::string>;

// A book whose pictures 1..n are the texts "<name> clip <i>".
void writeClipBook(const std::string& path, const std::string& name, int clips)
{
    engine::testing::BookSpec spec;
    spec.text = "<html><body><p>A book with sound.</p></body></html>";
    spec.name = name;
    for (int i = 1; i <= clips; ++i) {
        const std::string clip = name + " clip " + std::to_string(i);
        // Each record is the clip's own text as raw bytes, so a test can read a written temporary
        // file back and see which clip landed in it. Counting starts at 1, which makes
        // "music.prc#3" give "music clip 3".
        spec.extraRecords.emplace_back(clip.begin(), clip.end());
    }
    // A fatal assertion in a helper leaves only the helper. The test that called it runs on with
    // the failure already noted.
    ASSERT_TRUE(engine::testing::writeFile(path, engine::testing::buildBook(spec).file));
}

// Makes the key below the hive's root and writes one text value in it. Both registry calls give 0
// for success.
void setValue(platform::RegistryHive hive, const std::string& path, const std::string& name, const std::string& value)
{
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey(hive).createKey(path, key), 0);
    ASSERT_EQ(key.setString(name, value), 0);
}

// A started reader showing a twelve-clip book, with a five-clip book beside it, and a reader media
// host on top of the platform's fake. Tests drive the controller and then read what reached the
// fake, the temporary folder and the recorded dialogs.
class BookMedia : public readerapptest::StartedReaderTest {
protected:
    // The fake goes in before the reader's media host is made, and the books are written before
    // the view opens one of them.
    void SetUp() override
    {
        hostLog = pt::installFakeMediaHost();
        media = std::make_unique<reader::MediaHost>();
        // The dialog texts are compared word for word, so the language is fixed here.
        reader::installProgramStrings("en");
        openStarted();
        std::filesystem::create_directories(folder);
        // The clip counts matter to the tests: "#12" is the last clip of this book and "#40" lies
        // past its end, while the music book stops at 5, so "music.prc#9" names a book that exists
        // and a clip that does not.
        writeClipBook(book, "book", 12);
        writeClipBook(folder + "/music.prc", "music", 5);
        // The open book gives references their meaning: "#12" is a clip of this book, and
        // "music.prc#3" is looked up in its folder.
        ASSERT_TRUE(view->navigate(bytes(book)));
        pump();
    }
    // Undoes SetUp in reverse: the media host goes while the fake is still installed, and the base
    // class closes down last.
    void TearDown() override
    {
        media.reset();
        pt::removeFakeMediaHost();
        StartedReaderTest::TearDown();
    }
    // Decides the form of the playlist. With the type registered, play writes playlist.wma; a test
    // that leaves this out gets playlist.pmp.
    void registerWma() { setValue(platform::RegistryHive::ClassesRoot, ".wma", "", "Media.File"); }
    std::string clip(const std::string& name) const { return temp + "/" + name; }
    bool play(const std::string& reference) { return controller->playMusic(bytes(reference)); }

    // Shared with the fake. Tests read and clear its calls, and set failCreate or failSetProperty
    // to make the next play fail at that step.
    std::shared_ptr<pt::MediaHostLog> hostLog;
    std::unique_ptr<reader::MediaHost> media;
    // The space in the folder's name runs through the paths the tests expect. Members are
    // initialised in the order they are declared, so folder must stay above book.
    const std::string folder = root / "my books";
    const std::string book = folder + "/reading.prc";
    const std::string temp = platform::specialFolderOs(platform::SpecialFolder::Temp).value_or("");
};

TEST_F(BookMedia, AReferencePlaysTheClipsItNames)
{
    registerWma();
    // Comma and semicolon both separate clips, so "#1,2;3" names three. "music.prc#" names none
    // and still counts as played, with an empty playlist.
    const struct {
        const char* reference;
        Lines clips; // temp1_rec0.wma, temp1_rec1.wma ... in order
    } cases[] = {
        {"music.prc#3;5", {"music clip 3", "music clip 5"}},
        {"#12", {"book clip 12"}},
        {"#1,2;3", {"book clip 1", "book clip 2", "book clip 3"}},
        {"music.prc#", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        hostLog->calls.clear();
        ASSERT_TRUE(play(c.reference));
        std::string asx = "<Asx>";
        for (size_t i = 0; i < c.clips.size(); ++i) {
            // The number in the file name is the place in the reference, not the clip's number.
            // For "music.prc#3;5", temp1_rec0.wma holds "music clip 3" and temp1_rec1.wma holds
            // "music clip 5".
            const std::string name = clip("temp1_rec" + std::to_string(i) + ".wma");
            EXPECT_EQ(readText(name), c.clips[i]);
            asx += "<Entry>\n<Ref href=\"" + name + "\" />\n</Entry>\n";
        }
        EXPECT_EQ(readText(clip("playlist.wma")), asx + "</Asx>");
        Lines expected{"setProperty URL " + clip("playlist.wma")};
        // Compares addresses to find the first case, which works because c is a reference into the
        // table. Later cases reuse the control and set its URL again.
        if (&c == &cases[0])
            expected.insert(expected.begin(), "createControl Inkvale.MediaPlayer hidden");
        EXPECT_EQ(hostLog->calls, expected) << "the player is made once";
    }
    EXPECT_FALSE(platform::isWindowVisible(media->window)) << "sound keeps the popup hidden";
    EXPECT_EQ(platform::getWindowOwner(media->window), controller->canvas->window());

    // A text without "#" names nothing and plays nothing.
    hostLog->calls.clear();
    // Differs from "music.prc#" above, which has the sign but no numbers and succeeds.
    EXPECT_FALSE(play("music.prc"));
    EXPECT_TRUE(hostLog->calls.empty());
}

TEST_F(BookMedia, WithoutTheWmaTypeThePocketListIsWritten)
{
    ASSERT_TRUE(play("music.prc#2;4"));
    // This list has CRLF line ends and bare file names, where the other form writes full paths.
    // The clips lie in the same temporary folder as the list.
    EXPECT_EQ(readText(clip("playlist.pmp")),
              "[Pocket WMP Playlist File v1.0]\r\n[Tracks]\r\ntemp1_rec0.wma\r\ntemp1_rec1.wma\r\n"
              "[Settings]\r\nCurrentTrack=0\r\n");
    EXPECT_EQ(hostLog->calls.back(), "setProperty URL " + clip("playlist.pmp"));
    EXPECT_FALSE(std::filesystem::exists(clip("playlist.wma")));
    EXPECT_FALSE(std::filesystem::exists(folder + "/playlist.pmp")) << "nothing beside the book";
}

TEST_F(BookMedia, AClipStillHeldMakesTheNextPlayTakeTheOtherName)
{
    ASSERT_TRUE(play("#1;2"));
    // Taking away write permission stands for a player that still holds the clip.
    std::filesystem::permissions(clip("temp1_rec0.wma"), std::filesystem::perms::owner_read);
    // Only the first clip's file is held, yet the whole set moves to the temp2 names: clip 4 goes
    // to temp2_rec1.wma although temp1_rec1.wma could still be written.
    ASSERT_TRUE(play("#3;4"));
    EXPECT_EQ(readText(clip("temp2_rec0.wma")), "book clip 3");
    EXPECT_EQ(readText(clip("temp2_rec1.wma")), "book clip 4");
    EXPECT_EQ(readText(clip("temp1_rec0.wma")), "book clip 1") << "the held file is left alone";
    EXPECT_EQ(readText(clip("playlist.pmp")).find("temp1"), std::string::npos);

    // Both names held: the clip cannot be written, which is said.
    std::filesystem::permissions(clip("temp2_rec0.wma"), std::filesystem::perms::owner_read);
    // A single clip needs just the rec0 file, and by now that file is read-only under both
    // prefixes. The scripted answer closes the box that follows.
    pt::installResponder({pt::ScriptedAnswer{}});
    hostLog->calls.clear();
    EXPECT_FALSE(play("#5"));
    const std::vector<pt::RecordedDialog> boxes = pt::recordedDialogs();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Audio and video");
    EXPECT_EQ(boxes[0].text, "A temporary file could not be written. Close the player and try again.");
    EXPECT_TRUE(hostLog->calls.empty());
}

TEST_F(BookMedia, MissingBooksAndClipsAreSaidAndPlayNothing)
{
    // The texts are compared exactly, spacing included. "../my books/music.prc" leads back to a
    // book that exists and has a clip 1, so that row is refused for the form of its path, not for
    // a missing file.
    const struct {
        const char* reference;
        std::string said;
    } cases[] = {
        {"nothere.prc#1", "This file could not be found: nothere.prc"},
        {"#40", "This file could not be found:"},
        {"music.prc#9", "This file could not be found:music.prc"},
        {"../my books/music.prc#1", "This file could not be found: ../my books/music.prc"},
        {"sub/../music.prc#1", "This file could not be found: sub/../music.prc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        // Installing a responder also starts the dialog record afresh, which is why each case
        // finds exactly one box.
        pt::installResponder({pt::ScriptedAnswer{}});
        hostLog->calls.clear();
        EXPECT_FALSE(play(c.reference));
        const std::vector<pt::RecordedDialog> boxes = pt::recordedDialogs();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.said);
        EXPECT_EQ(boxes[0].caption, "");
        EXPECT_TRUE(boxes[0].type & platform::MB_ICONERROR);
        EXPECT_TRUE(hostLog->calls.empty());
    }
    // An absolute path is refused the same way.
    pt::installResponder({pt::ScriptedAnswer{}});
    // The book and its clip 1 both exist, so being absolute is what fails here.
    EXPECT_FALSE(play(folder + "/music.prc#1"));
    EXPECT_TRUE(hostLog->calls.empty());
}

TEST_F(BookMedia, AMissingPlayerOffersItsDownloadPage)
{
    const std::string out = root / "browser.out";
    // The recorder is a small program that stores the arguments it was started with in the out
    // file.
    const std::string browser = platformtest::writeRecorder(root / "programs/browser", out);
    setValue(platform::RegistryHive::ClassesRoot, ".htm", "", "Test.Page");
    // The browser is found in two steps: .htm names the type Test.Page, and that type's open
    // command names the program. The address takes the place of %1.
    setValue(platform::RegistryHive::ClassesRoot, "Test.Page\\Shell\\open\\command", "", "\"" + browser + "\" \"%1\"");
    // A control that cannot be created stands for a machine without a player.
    hostLog->failCreate = true;

    // No: nothing starts.
    const uint64_t before = platform::testing::processesStarted();
    pt::installResponder({pt::ScriptedAnswer{platform::IDNO, {}, {}}});
    EXPECT_FALSE(play("#1"));
    std::vector<pt::RecordedDialog> boxes = pt::recordedDialogs();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].text,
              "A media player is needed to listen to the audio part of this eBook. Click Yes to download it now.");
    // The low four bits of a message box type hold the choice of buttons. The mask drops the icon
    // and other flags.
    EXPECT_EQ(boxes[0].type & 0xF, platform::MB_YESNO);
    EXPECT_EQ(platform::testing::processesStarted(), before);

    // Yes: the browser gets the page of the setting, else its default.
    pt::installResponder({pt::ScriptedAnswer{platform::IDYES, {}, {}}});
    // Yes opens the page, but the sound itself did not play, so the answer stays false.
    EXPECT_FALSE(play("#1"));
    EXPECT_EQ(platformtest::recordedArguments(out), Lines{"https://www.inkvale.example/player/"});
    // Without this the next check could read the record of the previous start.
    std::filesystem::remove(out);
    setValue(platform::RegistryHive::CurrentUser, "Software\\InkvaleHouse\\Inkvale Reader", "PlayerDownloadPage",
             "http://127.0.0.1:9/player");
    pt::installResponder({pt::ScriptedAnswer{platform::IDYES, {}, {}}});
    EXPECT_FALSE(play("#1"));
    EXPECT_EQ(platformtest::recordedArguments(out), Lines{"http://127.0.0.1:9/player"});

    // The French table has its own text.
    reader::installProgramStrings("fr");
    pt::installResponder({pt::ScriptedAnswer{platform::IDNO, {}, {}}});
    EXPECT_FALSE(play("#1"));
    boxes = pt::recordedDialogs();
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 tests how the text begins. The literals are split after
    // \xE9 because the letters that follow, d and c, are hex digits and would be read as part of
    // the escape.
    EXPECT_EQ(boxes[0].text.rfind("Un lecteur multim\xE9" "dia est n\xE9" "cessaire", 0), 0u) << boxes[0].text;
    reader::installProgramStrings("en");
}

TEST_F(BookMedia, PlayMusicExOpensTheRecorderAfterTheSound)
{
    // The controller is never handed this object, yet playMusicEx shows it: a recorder that exists
    // is enough to be found.
    reader::VoiceRecorder recorder;
    // The control can be made this time, but setting its URL fails.
    hostLog->failSetProperty = true;
    pt::installResponder({pt::ScriptedAnswer{platform::IDNO, {}, {}}});
    EXPECT_FALSE(controller->playMusicEx(bytes("#1")));
    EXPECT_FALSE(recorder.shown) << "not after a sound that did not play";
    hostLog->failSetProperty = false;
    EXPECT_TRUE(controller->playMusicEx(bytes("#1")));
    EXPECT_TRUE(recorder.shown);
    recorder.hide();
}

TEST(PopupMedia, TheExtensionOfTheFileNameDecides)
{
    using reader::PopupMedia;
    // The last extension counts, in either case of letters: "a.txt.swf" is an animation and
    // "a.swf.txt" is nothing. A dot in a folder's name does not count, as "film.avi/readme" shows,
    // and "swf" without a dot has no extension.
    const struct {
        const char* file;
        PopupMedia kind;
    } cases[] = {
        {"a.swf", PopupMedia::ANIMATION}, {"CLIP.SWF", PopupMedia::ANIMATION},
        {"a.wma", PopupMedia::VIDEO},     {"a.avi", PopupMedia::VIDEO},
        {"a.mpg", PopupMedia::VIDEO},     {"x.Mpeg", PopupMedia::VIDEO},
        {"sub\\a.wmv", PopupMedia::VIDEO}, {"a.txt.swf", PopupMedia::ANIMATION},
        {"song.mp3", PopupMedia::NONE},   {"a.swf.txt", PopupMedia::NONE},
        {"swf", PopupMedia::NONE},        {"film.avi/readme", PopupMedia::NONE},
        {"a.avi:x", PopupMedia::NONE},    {"", PopupMedia::NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reader::popupMediaOf(c.file), c.kind) << c.file;
}

TEST_F(BookMedia, ThePopupViewerChoosesByTheExtension)
{
    const std::string desktopOut = root / "desktop.out";
    // The recorder takes the name xdg-open in a folder put at the front of the search path, so a
    // start of the desktop's opener ends up here.
    platformtest::writeRecorder(root / "opener/xdg-open", desktopOut);
    platformtest::PathPrefix path(root / "opener");
    for (const char* name : {"notes.txt", "film.avi"})
        std::ofstream(folder + "/" + name) << "x";
    // This file and tool.sh exist, so their refusal below cannot come from a missing file.
    std::ofstream(root / "outside.txt") << "x";
    platformtest::writeRecorder(folder + "/tool.sh", root / "tool.out");

    EXPECT_TRUE(controller->startPopupViewer(bytes("CLIP.SWF"), 320, 240));
    EXPECT_EQ(hostLog->calls, (Lines{"createControl Inkvale.AnimationPlayer shown",
                                     "setProperty movie " + folder + "/CLIP.SWF"}));
    platform::RECT r{};
    ASSERT_TRUE(platform::getWindowRect(media->window, &r));
    // The popup is expected with its corner at 200, 200. The size passed in, 320 by 240, is not
    // checked.
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 200);
    EXPECT_TRUE(platform::isWindowVisible(media->window)) << "animations show the popup";
    char title[32] = {};
    platform::getWindowText(media->window, title, sizeof title);
    EXPECT_STREQ(title, "Animation");

    hostLog->calls.clear();
    EXPECT_TRUE(controller->startPopupViewer(bytes("film.avi"), 0, 0));
    // The popup held an animation control before, so a video makes a new control of the other
    // kind.
    EXPECT_EQ(hostLog->calls,
              (Lines{"createControl Inkvale.MediaPlayer shown", "setProperty URL " + folder + "/film.avi"}));

    // The calls are not read again until after the refused names, so the empty list checked there
    // covers notes.txt as well.
    hostLog->calls.clear();
    EXPECT_TRUE(controller->startPopupViewer(bytes("notes.txt"), 0, 0));
    EXPECT_EQ(platformtest::recordedArguments(desktopOut), Lines{folder + "/notes.txt"});

    // Programs, files outside the book's folder and missing files start nothing.
    const uint64_t before = platform::testing::processesStarted();
    for (const std::string& name : Lines{"x.exe", "tool.sh", "../outside.txt", root / "outside.txt", "gone.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(controller->startPopupViewer(bytes(name), 0, 0));
    }
    EXPECT_EQ(platform::testing::processesStarted(), before);
    EXPECT_TRUE(hostLog->calls.empty());

    // An internal page has no folder to look in.
    ASSERT_TRUE(view->navigate(bytes("oeb:library")));
    // The same name played a moment ago from the book's folder. Only the page shown has changed.
    EXPECT_FALSE(controller->startPopupViewer(bytes("film.avi"), 0, 0));
    EXPECT_TRUE(hostLog->calls.empty());
}

} // namespace
