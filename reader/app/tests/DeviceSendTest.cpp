// Sending books to the handheld: the silent build (room on the card, the
// title file as the desktop manager reads it, the ".lst" list), the list
// file kept in "My eBooks", the dialog's capacity warning and its
// Synchronize, and two reader processes handing books over.
#include "reader/app/device/DeviceSendJob.h"
#include "reader/app/device/DeviceSyncDialog.h"
#include "reader/app/dialogs/DialogResources.h"
#include "reader/app/device/FileBundle.h"

#include "desktop/TitleRecord.h"
#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"
#include "foundation/system/SyncHandle.h"
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/system/FileHandle.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/tests/support/ProgramRecorder.h"
#include "platform/tests/support/TempRoot.h"
#include "platform/tests/support/UserDirs.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using foundation::String;

const std::string BIN = std::string(INKVALE_TEST_HELPER_DIR) + "/../bin";

String ansi(const std::string& s)
{
    String out;
    out.assign(s.data(), uint32_t(s.size()), foundation::ansiCodePage());
    out.selectAll();
    return out;
}

std::string bytesOf(const String& s)
{
    String copy;
    copy.assignFrom(s);
    copy.forceAnsi();
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.byteLength());
}

// Binary mode keeps the "\r\n" that the list checks compare. A file that cannot be opened reads as
// empty, so it is the comparison that fails, not the read.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One value of the list file, read by a strict XML reader.
std::string xpath(const std::string& file, const std::string& expression, const std::string& out)
{
    // The shell sees the expression and both paths in single quotes, so none of them may contain
    // one; double quotes and ">" are fine. The result goes through the file out because
    // std::system returns just a status.
    if (std::system(("xmllint --xpath '" + expression + "' '" + file + "' > '" + out + "'").c_str()) != 0)
        return "(xmllint failed)";
    std::string text = readAll(out);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Polls for about 30 seconds, 3000 rounds of 10 ms, and tests the condition once more after the
// last sleep. Needed where another thread or process does the work and gives no signal the test
// could wait on.
bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 3000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure is
// recorded, but the calling test goes on.
void setValue(platform::RegistryHive hive, const std::string& path, const std::string& name, const std::string& value)
{
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey(hive).createKey(path, key), 0);
    ASSERT_EQ(key.setString(name, value), 0);
}

class DeviceSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(program + "quillox");
        for (const char* store : {"InkvaleCommonRez.prc", "InkvaleCommonImages.prc"})
            fs::copy_file(BIN + "/" + store, program + store);
        // 700 000 bytes of the handheld's own files.
        writeSized(program + "quillox/reader.kx7", "", 500000);
        writeSized(program + "quillox/InkvaleCommonRezQwz.prc", "", 150000);
        writeSized(program + "quillox/help.prc", "", 50000);
        fs::create_directories(contents);
        setValue(platform::RegistryHive::CurrentUser, reader::DESKTOP_CONFIG_KEY, "Contents Directory", contents);
        fs::create_directories(books);
    }
    void TearDown() override { pt::removeResponder(); }

    // Pads with zero bytes or, if the content is longer than size, cuts it off.
    static void writeSized(const std::string& path, std::string bytes, size_t size)
    {
        bytes.resize(size, '\0');
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A book of this title, padded to size bytes.
    std::string book(const std::string& name, const std::string& title, size_t size)
    {
        engine::testing::BookSpec spec;
        spec.text = "<html><body><p>A few words.</p></body></html>";
        // Both title fields are set, so the title expected in the lists does not depend on which
        // of them is read. The size has to exceed the built book's length, or writeSized would cut
        // into it.
        spec.name = title;
        spec.fullTitle = title;
        const std::vector<uint8_t> file = engine::testing::buildBook(spec).file;
        const std::string path = books + "/" + name;
        writeSized(path, std::string(file.begin(), file.end()), size);
        return path;
    }
    std::string listFile()
    {
        String path;
        EXPECT_TRUE(reader::DeviceSyncDialog::listPath(path));
        return bytesOf(path);
    }
    // The files the send wrote to the contents folder.
    std::vector<std::string> sent() { return filesIn(contents); }
    static std::vector<std::string> filesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified. Sorted, a pair with one stem comes as ".lst" at 0 and
        // ".qvb" at 1, which the callers rely on.
        std::sort(names.begin(), names.end());
        return names;
    }
    void useProgram(reader::DeviceSendJob& job) { job.programFolder = ansi(program); }

    // Declared before the three paths because members are initialised in this order and the paths
    // are built from it.
    platformtest::TempRoot root{true};
    const std::string program = root / "program/";
    const std::string contents = root / "desktop contents";
    const std::string books = root / "Documents/My eBooks";
};

TEST_F(DeviceSend, ASilentJobWritesTheTitleFileAndTheList)
{
    const std::string a = book("first book.prc", "First Book", 100000);
    const std::string b = book("second.prc", "Second", 200003);
    reader::DeviceSendJob job;
    useProgram(job);
    // The paths arrive as one command line: the quotes keep the blank in "first book.prc" inside
    // its path, and the surplus blanks at both ends are ignored. The second argument makes the run
    // silent.
    ASSERT_TRUE(job.run(ansi("  \"" + a + "\" \"" + b + "\" "), true));

    reader::DeviceSyncDialog& dialog = job.dialog();
    EXPECT_EQ(dialog.cardSize(), reader::DEVICE_CARD_2MB);
    // From 2 MB, 2097152 bytes, SetUp's 700000 bytes of device files and a further 65536 are taken
    // off: 2097152 - 700000 - 65536 = 1331616. The division by 1024 rounds 1300.4 down to the 1300
    // KB the dialog shows.
    EXPECT_EQ(dialog.freeBytes(), 1331616);
    EXPECT_EQ(dialog.freeBytes() / 1024, 1300);
    // The two files hold 100000 + 200003 = 300003 bytes, so the count includes 12 bytes beyond
    // their contents.
    EXPECT_EQ(dialog.recompute(), 300015);
    EXPECT_EQ(dialog.labelColour(), reader::DEVICE_LABEL_FITS);
    ASSERT_EQ(dialog.books().size(), 2u);
    EXPECT_EQ(bytesOf(dialog.books()[0].title), "First Book");

    const std::vector<std::string> names = sent();
    ASSERT_EQ(names.size(), 2u);
    // Drops the four characters of the extension. The stem is the fixed 20 characters of
    // "m_tmpInkvale Reader " and two more, 22 in all; the loop below expects those two to be
    // letters or digits that occur in title.
    const std::string stem = names[0].substr(0, names[0].size() - 4);
    EXPECT_EQ(names[1], stem + ".qvb");
    ASSERT_EQ(stem.size(), std::string("m_tmpInkvale Reader ").size() + 2) << stem;
    EXPECT_EQ(stem.substr(0, 20), "m_tmpInkvale Reader ");
    const std::string title = "Books for the device (First Book, Second)";
    for (char c : stem.substr(20)) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << stem;
        EXPECT_NE(title.find(c), std::string::npos) << stem;
    }
    EXPECT_EQ(readAll(contents + "/" + stem + ".lst"), a + ";ebook;First Book\r\n" + b + ";ebook;Second\r\n");

    platform::File file(platform::PathArg::native(contents + "/" + stem + ".qvb"),
        platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING);
    desktop::CQvb back;
    ASSERT_EQ(back.Read(&file), desktop::QVB_OK);
    EXPECT_EQ(back.GetFileName(), stem + ".qvb");
    EXPECT_EQ(back.GetPublisher(), title);
    EXPECT_EQ(back.GetTitle().substr(0, 8), "Inkvale ");
    EXPECT_EQ(back.GetDate().size(), 8u);
    std::vector<String> carried;
    // The order matters: the bundle is compared byte for byte, with the three device files first
    // and the books after them in the order given to the job.
    for (const char* name : {"reader.kx7", "InkvaleCommonRezQwz.prc", "help.prc"})
        carried.push_back(ansi(program + "quillox/" + name));
    carried.push_back(ansi(a));
    carried.push_back(ansi(b));
    uint32_t total = 0, trailer = 0;
    reader::FileBundleBytes bundle = reader::buildFileBundle(carried, total, trailer);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(back.GetContent(), std::vector<uint8_t>(bundle.get(), bundle.get() + total));
}

TEST_F(DeviceSend, TheListFileKeepsPathsAndCardAndDropsWhatIsGone)
{
    const std::string odd = book("odd \"name\" > here.prc", "Odd", 3000);
    const std::string kept = book("kept.prc", "Kept", 2000);
    const std::string goneNews = books + "/gone news.prc";
    const std::string goneBook = books + "/gone book.prc";
    {
        // Written by hand in UTF-8, as another program might leave it.
        std::ofstream(listFile()) << "<?xml version=\"1.0\"?>\n<Book-List Card-Size=\"4194304\">"
                                  << "<book file-name=\"" << kept << "\" gazzel=\"no\"/>"
                                  << "<BOOK FILE-NAME=\"" << goneNews << "\" GAZZEL=\"YES\"/>"
                                  << "<book file-name=\"" << goneBook << "\" gazzel=\"no\"/>"
                                  << "<book file-name=\"" << books << "/odd &quot;name&quot; &gt; here.prc\"/>"
                                  << "</Book-List>";
    }
    reader::DeviceSendJob job;
    useProgram(job);
    // kept.prc is given again although the file lists it, and must not be entered twice. Of the
    // four listed books the missing plain one is dropped and the missing news one stays, which
    // leaves three.
    ASSERT_TRUE(job.run(ansi("\"" + kept + "\""), true));
    reader::DeviceSyncDialog& dialog = job.dialog();
    EXPECT_EQ(dialog.cardSize(), reader::DEVICE_CARD_4MB);
    // The listed path again in other capitals: still one entry.
    std::string other = kept;
    // The last eight characters are "kept.prc"; the first four of them become "KEPT". addBook
    // answers true for this path although the list does not grow.
    other.replace(other.size() - 8, 4, "KEPT");
    EXPECT_TRUE(dialog.addBook(ansi(other), true));
    EXPECT_FALSE(dialog.addBook(ansi(books + "/none.prc"), false));
    EXPECT_FALSE(dialog.addBook(ansi(books), true)) << "a folder";

    std::vector<reader::DeviceBook> list = dialog.books();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(bytesOf(list[0].path), kept);
    EXPECT_EQ(bytesOf(list[1].path), goneNews);
    EXPECT_EQ(list[1].size, 0u);
    EXPECT_EQ(list[1].gazzel, 1);
    EXPECT_EQ(bytesOf(list[2].path), odd);

    // Written back as UTF-16 that a strict reader accepts, and read again.
    const std::string check = root / "xmllint.out";
    ASSERT_EQ(std::system(("xmllint --noout '" + listFile() + "' 2> '" + check + "'").c_str()), 0) << readAll(check);
    EXPECT_EQ(xpath(listFile(), "string(/book-list/book[3]/@file-name)", check), odd);
    // The input said GAZZEL="YES" in capitals. XPath is case-sensitive, so these lookups also
    // prove that names and value are written back in lower case.
    EXPECT_EQ(xpath(listFile(), "string(/book-list/book[2]/@gazzel)", check), "yes");
    EXPECT_EQ(xpath(listFile(), "string(/book-list/@card-size)", check), "4194304");
    EXPECT_EQ(xpath(listFile(), "count(/book-list/book)", check), "3");
    // A second job starts from the file the first one left, which shows that the card size, the
    // news mark and the odd path survive a save and a load.
    reader::DeviceSendJob again;
    useProgram(again);
    ASSERT_TRUE(again.run(ansi("\"" + kept + "\""), true));
    list = again.dialog().books();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(bytesOf(list[2].path), odd);
    EXPECT_EQ(list[1].gazzel, 1);
    EXPECT_EQ(again.dialog().cardSize(), reader::DEVICE_CARD_4MB);

    // The news entry that is gone is carried in neither file.
    const std::vector<std::string> names = sent();
    // Two silent runs with the same books leave one pair of files, not two.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(readAll(contents + "/" + names[0]), kept + ";ebook;Kept\r\n" + odd + ";ebook;Odd\r\n");
}

TEST_F(DeviceSend, WithoutTheDeviceFilesNothingFits)
{
    // One missing device file is enough: the free space becomes 0 and even a book of 1000 bytes is
    // refused.
    fs::remove(program + "quillox/help.prc");
    const std::string a = book("a.prc", "A", 1000);
    reader::DeviceSendJob job;
    useProgram(job);
    EXPECT_FALSE(job.run(ansi("\"" + a + "\""), true));
    EXPECT_EQ(job.dialog().freeBytes(), 0);
    EXPECT_TRUE(sent().empty());
}

// An owner job with its dialog on a thread of the test.
class DeviceDialog : public DeviceSend {
protected:
    void start(const std::string& paths)
    {
        useProgram(job);
        // run does not return while the dialog is open, so it needs a thread of its own. paths is
        // captured by value because start returns before the thread is done with it.
        owner = std::thread([this, paths] { ownerResult = job.run(ansi(paths), false); });
    }
    // Synchronize once the dialog lists that many books; message boxes
    // answer OK.
    void synchronizeWith(size_t count)
    {
        pt::installResponder([this, count](const pt::RecordedDialog& d) {
            // Pressing Synchronize before the list has filled would send too few books, so the
            // answer waits for the count. Message boxes are answered at once.
            if (d.kind == pt::RecordedDialog::ModelessDialog)
                waitFor([&] { return job.dialog().books().size() == count; });
            return pt::ScriptedAnswer{platform::IDOK, {}, {}};
        });
    }
    // Synchronizes one book with title files opened by a recorder that
    // writes what it is given to out; answers the book's path.
    std::string synchronizeThroughTheAssociation(const std::string& out)
    {
        const std::string recorder = platformtest::writeRecorder(root / "programs/recorder", out);
        setValue(platform::RegistryHive::ClassesRoot, ".qvb", "", "Test.Title");
        // The extension names a type, and the type's open command names the recorder. "%1" is
        // quoted in the command so that a path with blanks arrives as one argument.
        setValue(platform::RegistryHive::ClassesRoot, "Test.Title\\Shell\\open\\command", "", "\"" + recorder + "\" \"%1\"");
        const std::string a = book("a book.prc", "A Book", 5000);
        synchronizeWith(1);
        start("\"" + a + "\"");
        join();
        EXPECT_TRUE(ownerResult);
        return a;
    }
    void join()
    {
        // Lets TearDown call this again after a test that has already joined; joining the same
        // std::thread a second time would throw.
        if (owner.joinable())
            owner.join();
    }
    void TearDown() override
    {
        // After a test that stopped early or left the dialog open, run is still going on the other
        // thread. Closing the window lets it return; without that the join would hang, and
        // destroying an unjoined thread would end the program. The base class removes the
        // responder last, when the owner thread can no longer ask it.
        if (platform::HWND w = job.dialog().shownWindow())
            platform::postMessage(w, platform::WM_CLOSE, 0, 0);
        join();
        DeviceSend::TearDown();
    }
    // The result points into the vector passed in, so the caller keeps that vector in a variable
    // while using it. Null means that no dialog of that kind was recorded.
    static const pt::RecordedDialog* find(const std::vector<pt::RecordedDialog>& all, pt::RecordedDialog::Kind kind)
    {
        for (const pt::RecordedDialog& d : all)
            if (d.kind == kind)
                return &d;
        return nullptr;
    }

    reader::DeviceSendJob job;
    std::thread owner;
    bool ownerResult = false;
};

TEST_F(DeviceDialog, BooksThatDoNotFitAreRefusedAndTheLabelTurnsRed)
{
    // 1400000 bytes against the 1331616 free on the 2 MB card: the book is listed but cannot be
    // sent.
    const std::string big = book("big book.prc", "Big", 1400000);
    synchronizeWith(1);
    start("\"" + big + "\"");
    join();
    const std::vector<pt::RecordedDialog> all = pt::recordedDialogs();
    const pt::RecordedDialog* dialog = find(all, pt::RecordedDialog::ModelessDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->templateId, reader::DIALOG_DEVICE_SYNC);
    EXPECT_EQ(dialog->caption, "Send to device");
    const pt::RecordedDialog* box = find(all, pt::RecordedDialog::MessageBox);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text, "There is not enough room on the device for these books.");
    EXPECT_EQ(box->caption, "Send to device");
    EXPECT_EQ(job.dialog().labelColour(), reader::DEVICE_LABEL_FULL);
    EXPECT_TRUE(sent().empty());
    EXPECT_NE(readAll(listFile()).size(), 0u);
}

TEST_F(DeviceDialog, SynchronizeOpensTheTitleFileThroughItsAssociation)
{
    const std::string out = root / "opened.out";
    const std::string a = synchronizeThroughTheAssociation(out);
    const std::vector<std::string> names = sent();
    ASSERT_EQ(names.size(), 2u);
    // names[1] is the ".qvb" file. The contents folder has a blank in its name, so a single
    // recorded argument also proves the quoting.
    EXPECT_EQ(platformtest::recordedArguments(out), std::vector<std::string>{contents + "/" + names[1]});
    const std::vector<pt::RecordedDialog> all = pt::recordedDialogs();
    const pt::RecordedDialog* dialog = find(all, pt::RecordedDialog::ModelessDialog);
    ASSERT_NE(dialog, nullptr);
    for (const pt::RecordedControl& c : dialog->controls) {
        if (c.id == reader::ID_DEVICE_FREE) {
            EXPECT_EQ(c.text, "1300 KB");
        }
        if (c.id == reader::ID_DEVICE_CARD) {
            EXPECT_EQ(c.selection, 0);
        }
    }
}

// The desktop manager's store may lie in a documents folder named in
// another script: the value carries it in UTF-8, and the title file and its
// list land there and the title file is opened from there.
TEST_F(DeviceDialog, SynchronizeIntoAStoreNamedInAnotherScript)
{
    const std::string store = root / (platformtest::CYRILLIC_DOCUMENTS + "/My QUILLOX Files");
    fs::create_directories(store);
    {
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(reader::DESKTOP_CONFIG_KEY, key), 0);
        // Replaces the folder SetUp stored, which is why the ordinary contents folder is still
        // empty at the end.
        ASSERT_EQ(key.setPath("Contents Directory", store), 0);
    }
    const std::string out = root / "opened.out";
    const std::string a = synchronizeThroughTheAssociation(out);
    const std::vector<std::string> names = filesIn(store);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].substr(0, 20), "m_tmpInkvale Reader ");
    EXPECT_EQ(fs::path(names[0]).extension(), ".lst");
    EXPECT_EQ(fs::path(names[1]).extension(), ".qvb");
    EXPECT_EQ(readAll(store + "/" + names[0]), a + ";ebook;A Book\r\n");
    EXPECT_EQ(platformtest::recordedArguments(out), std::vector<std::string>{store + "/" + names[1]});
    EXPECT_TRUE(sent().empty());
}

TEST_F(DeviceDialog, RemovingANewsBookOffersToRemoveItsSubscriptionToo)
{
    const std::string out = root / "feedloom.out";
    const std::string feedloom = platformtest::writeRecorder(root / "programs/feed loom", out);
    setValue(platform::RegistryHive::CurrentUser, "Software\\Inkvale\\Feedloom", "FEEDLOOM EXE", feedloom);
    const std::string news = books + "/daily \"news\".prc";
    std::ofstream(listFile()) << "<book-list><book file-name=\"" << books
                              << "/daily &quot;news&quot;.prc\" gazzel=\"yes\"/></book-list>";
    pt::installResponder([this](const pt::RecordedDialog& d) {
        // Two kinds of dialog come here: the question about the subscription gets Yes, and the
        // device dialog gets its first row selected and then Remove, once the list has been
        // loaded.
        if (d.kind != pt::RecordedDialog::ModelessDialog)
            return pt::ScriptedAnswer{platform::IDYES, {}, {}};
        waitFor([&] { return job.dialog().books().size() == 1; });
        pt::ControlInput pick;
        pick.id = reader::ID_DEVICE_BOOKS;
        pick.action = pt::ControlInput::Select;
        pick.index = 0;
        return pt::ScriptedAnswer{reader::ID_DEVICE_REMOVE, {pick}, {}};
    });
    // No path is given, so the book comes from the list file. The test does not join by itself:
    // TearDown closes the dialog if it is still open.
    start("");
    // The program gets the path as one argument, quotes and all.
    EXPECT_EQ(platformtest::recordedArguments(out), (std::vector<std::string>{"-gazzel", "-remove", news}));
    EXPECT_TRUE(job.dialog().books().empty());
    const std::vector<pt::RecordedDialog> all = pt::recordedDialogs();
    const pt::RecordedDialog* box = find(all, pt::RecordedDialog::MessageBox);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->caption, "Inkvale Reader");
    EXPECT_EQ(box->text, "Remove this subscription from the web-content program too?");
}

TEST_F(DeviceDialog, ASecondReaderHandsItsBookToTheOwner)
{
    pt::installResponder(std::vector<pt::ScriptedAnswer>{});
    start("");
    // The owner must be up first, or the second process could become the owner itself.
    ASSERT_TRUE(waitFor([&] { return job.dialog().shownWindow() != nullptr; }));
    const std::string handed = book("handed over.prc", "Handed", 4000);
    // As the launcher starts it: the path with its blanks is one argument.
    platform::Process second = platform::startProcess(platform::PathArg::native(BIN + "/ZevoBookPC"),
        {"/sendtopda=quillox", handed});
    ASSERT_TRUE(second.valid());
    ASSERT_EQ(second.wait(platform::INFINITE), platform::WAIT_OBJECT_0);
    uint32_t code = 1;
    ASSERT_TRUE(second.exitCode(code));
    EXPECT_EQ(code, 0u);
    ASSERT_TRUE(waitFor([&] {
        const std::vector<reader::DeviceBook> list = job.dialog().books();
        return list.size() == 1 && bytesOf(list[0].path) == handed;
    }));
    ASSERT_TRUE(waitFor([&] { return platform::getForegroundWindow() == job.dialog().shownWindow(); }));
    platform::postMessage(job.dialog().shownWindow(), platform::WM_CLOSE, 0, 0);
    join();
    // The file is UTF-16, so a search for the whole path as plain bytes would not match; a single
    // letter does.
    EXPECT_NE(readAll(listFile()).find('h'), std::string::npos);
}

TEST_F(DeviceSend, AHandOverThatFindsNoListenerSaysSoUnlessSilent)
{
    const std::string a = book("a.prc", "A", 1000);
    // An owner that holds the list but does not listen.
    foundation::SyncHandle windowEvent, held;
    ASSERT_TRUE(windowEvent.createEvent(reader::DEVICE_WINDOW_EVENT, nullptr));
    foundation::SyncHandle holding, release;
    ASSERT_TRUE(holding.createEvent(nullptr, nullptr));
    ASSERT_TRUE(release.createEvent(nullptr, nullptr));
    // A mutex belongs to the thread that locks it, so the same thread has to take and release it,
    // and the jobs on the test's thread find it taken. holding tells the test that the lock is
    // held; release tells this thread to let go.
    std::thread holder([&] {
        held.createMutex(reader::DEVICE_CONFIG_MUTEX, nullptr);
        held.wait(platform::INFINITE);
        holding.setEvent();
        release.wait(platform::INFINITE);
        held.releaseMutex();
    });
    ASSERT_TRUE(holding.wait(platform::INFINITE));
    for (const bool silent : {false, true}) {
        // Installing a responder also starts the record of dialogs afresh, so the silent round
        // does not see the message box of the round before.
        pt::installResponder({pt::ScriptedAnswer{platform::IDOK, {}, {}}});
        reader::DeviceSendJob job;
        useProgram(job);
        EXPECT_FALSE(job.run(ansi("\"" + a + "\""), silent)) << silent;
        const std::vector<pt::RecordedDialog> all = pt::recordedDialogs();
        if (silent) {
            EXPECT_TRUE(all.empty());
        } else {
            ASSERT_EQ(all.size(), 1u);
            EXPECT_EQ(all[0].text, "The books could not be handed to the device dialog that is already open.");
        }
    }
    release.setEvent();
    holder.join();
    // Neither job became the owner of the list, so neither wrote it.
    EXPECT_FALSE(fs::exists(listFile()));
}

TEST_F(DeviceSend, AKilledOwnerLeavesTheListToTheNextJob)
{
    platform::Process first = platform::startProcess(platform::PathArg::native(BIN + "/ZevoBookPC"),
        {"/sendtopda=quillox"});
    ASSERT_TRUE(first.valid());
    // Waits until the first process is up with its dialog; killed sooner, it might leave nothing
    // to take over.
    ASSERT_TRUE(waitFor([] { return platform::findWindow(nullptr, "Send to device") != nullptr; }));
    ::kill(first.pid(), SIGKILL);
    // SIGKILL gives the process no chance to release or save anything. Waiting here makes sure it
    // is gone before the next job starts.
    first.wait(platform::INFINITE);

    const std::string a = book("after.prc", "After", 1000);
    reader::DeviceSendJob job;
    useProgram(job);
    EXPECT_TRUE(job.run(ansi("\"" + a + "\""), true));
    ASSERT_EQ(job.dialog().books().size(), 1u);
    EXPECT_EQ(sent().size(), 2u);
}

} // namespace
