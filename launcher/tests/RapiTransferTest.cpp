// Copies to the simulated remote-API handhelds: where the book lands and
// under which name, the device's book folder read once, the room reserved
// before any byte, and the failures that must leave no file behind.
#include "foundation/palm/Destination.h"
#include "launcher/LauncherFlow.h"
#include "launcher/PathText.h"
#include "launcher/ProgressDialog.h"
#include "launcher/RapiTransfer.h"
#include "launcher/Resources.h"
#include "platform/DialogTesting.h"
#include "platform/io/RemoteApiDevice.h"
#include "platform/system/RegistryHive.h"
#include "platform/system/Text.h"

#include "support/LauncherTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace launcher;
using namespace launchertest;
using foundation::String;
using platform::HandheldSoftware;
using platform::RegistryHive;
namespace pt = platform::testing;
namespace fs = std::filesystem;

namespace {

// Runs book copies against simulated handhelds whose storage and registry are ordinary folders and
// files below a temporary root, so a test can prepare a device and look at the result directly.
// The fixture installs the software of both device kinds, and most tests repeat their cases for
// each. A typical case sets the device's free space or bookshelf folder, installs a dialog
// responder, runs a transfer, then compares the recorded messages and the files in the device's
// storage. The responder has to be in place before the transfer, and installing a new one starts a
// fresh record.
struct Device {
    int32_t platformId;
    HandheldSoftware kind;
    const char* name;
};
// Pairs the id the launcher uses for a destination with the kind the simulation uses for the same
// device. The name serves only the traces of failed checks.
const Device kDevices[] = {{foundation::PLATFORM_CE, HandheldSoftware::WindowsCe, "Windows CE"},
    {foundation::PLATFORM_CASIO, HandheldSoftware::Casio, "Casio"}};

class Rapi : public ::testing::Test {
protected:
    TempRoot root{true};
    void SetUp() override
    {
        installResources("en");
        // Both kinds are installed before each test, so a test may remove one without harm to the
        // next.
        for (const Device& d : kDevices)
            platform::installHandheldSoftware(d.kind);
    }
    void TearDown() override
    {
        // Leaves no record behind for the tests that look for none.
        pt::installResponder(std::vector<pt::ScriptedAnswer>());
        pt::removeResponder();
    }

    void setSetting(HandheldSoftware kind, const char* name, uint32_t v)
    {
        // A failed ASSERT leaves just this helper: the test is marked as failed but goes on with
        // the old setting.
        ASSERT_TRUE(platform::setHandheldDeviceSetting(kind, name, v));
    }
    // What the device sees as its root. Its registry file lies one level higher, outside the
    // folder that holds the books.
    std::string storage(HandheldSoftware kind) { return platform::handheldDeviceFolder(kind) + "/storage"; }
    // The device's "Bookshelf name" as UTF-8, "<none>" when missing.
    std::string bookshelfValue(HandheldSoftware kind)
    {
        // Reads the device's registry file from disk, so it sees what the transfer really stored
        // and not what the transfer object remembers.
        platform::RegistryNode tree;
        std::string error;
        if (!platform::parseHive(readText(platform::handheldDeviceFolder(kind) + "/registry.reg"), tree, error))
            return "<none>";
        const platform::RegistryNode* node = tree.child("Software");
        node = node ? node->child("InkvaleHouse") : nullptr;
        node = node ? node->child("Inkvale Reader") : nullptr;
        if (!node || !node->values.count("Bookshelf name"))
            return "<none>";
        const auto v = node->values.find("Bookshelf name");
        std::u16string units;
        // Two bytes make one unit, low byte first, and an odd byte at the end is ignored. A
        // closing NUL is kept in the result, so callers can tell whether the value was stored with
        // one.
        for (size_t i = 0; i + 1 < v->second.data.size(); i += 2)
            units.push_back(char16_t(v->second.data[i] | (v->second.data[i + 1] << 8)));
        return platform::utf16ToUtf8(units);
    }
    void setBookshelfValue(HandheldSoftware kind, const std::u16string& units)
    {
        platform::RegistryNode tree;
        std::string error;
        // The result is not checked, because a device whose folder was just removed has no
        // registry to read. The keys are then created below; otherwise the other values of the
        // parsed tree are written back with the change.
        platform::parseHive(readText(platform::handheldDeviceFolder(kind) + "/registry.reg"), tree, error);
        platform::RegistryValue& v = tree.childOrNew("Software").childOrNew("InkvaleHouse").childOrNew("Inkvale Reader")
                                         .values["Bookshelf name"];
        v.type = platform::REG_SZ;
        v.data.clear();
        // Stores exactly the units given, low byte first, and adds no NUL. A caller who wants the
        // value terminated has to pass the NUL itself.
        for (char16_t c : units) {
            v.data.push_back(uint8_t(c & 0xFF));
            v.data.push_back(uint8_t(c >> 8));
        }
        // The failure test removes the whole device folder before it sets a bookshelf, so the
        // folder may have to be made again.
        fs::create_directories(platform::handheldDeviceFolder(kind));
        ASSERT_TRUE(writeText(platform::handheldDeviceFolder(kind) + "/registry.reg", platform::serializeHive(tree)));
    }
    std::vector<std::string> messages() { return recordedMessages(); }
};

TEST_F(Rapi, BookLandsInTheBookshelfUnderItsNameWithoutCopyNumber)
{
    // The sizes cover a longer book, one of exactly 8192 bytes and an empty one. The Greek name
    // checks that a name outside ASCII survives the way to the device, while its copy number is
    // still dropped.
    struct Book {
        const char* file;
        const char* onDevice;
        size_t size;
    } books[] = {{"Title[2].prc", "Title.prc", 20000}, {"Βιβλίο[3].prc", "Βιβλίο.prc", 8192}, {"Empty.prc", "Empty.prc", 0}};
    for (const Device& d : kDevices)
        for (const Book& b : books) {
            SCOPED_TRACE(std::string(d.name) + " " + b.file);
            const std::string book = bookBytes(b.size);
            ASSERT_TRUE(writeText(root / b.file, book));
            // No answers are scripted, since a good copy asks nothing. Renewed in each case, so
            // that a message is reported under the case that caused it.
            pt::installResponder(std::vector<pt::ScriptedAnswer>());
            ProgressDialog progress(loadString(9), loadString(11));
            RapiTransfer t;
            t.transfer(d.platformId, widePath(root / b.file), &progress);
            EXPECT_EQ(messages(), std::vector<std::string>());
            EXPECT_EQ(readText(storage(d.kind) + "/Bookshelf/" + b.onDevice), book);
            // For the empty book, equal contents alone would not show that a file was made.
            EXPECT_TRUE(fs::exists(storage(d.kind) + "/Bookshelf/" + b.onDevice));
            // The position counts bytes and must end at the size of the book, 20000 for the first
            // one and 0 for the empty one.
            EXPECT_EQ(progress.position(), int32_t(b.size));
            // Written with its NUL when the device had no value.
            EXPECT_EQ(bookshelfValue(d.kind), std::string("\\Bookshelf", 11));
        }
}

TEST_F(Rapi, BookshelfIsReadOncePerRun)
{
    ASSERT_TRUE(writeText(root / "A.prc", bookBytes(100)));
    pt::installResponder(std::vector<pt::ScriptedAnswer>());
    // The folder is remembered by the RapiTransfer object, so this one object is used for two
    // copies and a second object stands for a new run.
    RapiTransfer run;
    run.transfer(foundation::PLATFORM_CE, widePath(root / "A.prc"), nullptr);
    ASSERT_TRUE(fs::exists(storage(HandheldSoftware::WindowsCe) + "/Bookshelf/A.prc"));

    // Changed on the device: the same run keeps the folder it read, a new run
    // reads the new one. The text ends where the value does, without a NUL.
    setBookshelfValue(HandheldSoftware::WindowsCe, u"\\Mine");
    run.transfer(foundation::PLATFORM_CE, widePath(root / "A.prc"), nullptr);
    // The second copy went to the folder read first; the new folder was not even created.
    EXPECT_FALSE(fs::exists(storage(HandheldSoftware::WindowsCe) + "/Mine"));
    RapiTransfer next;
    next.transfer(foundation::PLATFORM_CE, widePath(root / "A.prc"), nullptr);
    EXPECT_TRUE(fs::exists(storage(HandheldSoftware::WindowsCe) + "/Mine/A.prc"));
    EXPECT_EQ(messages(), std::vector<std::string>());
}

TEST_F(Rapi, FailuresAreToldAndLeaveNoFile)
{
    // The book has 12000 bytes, more than the 5000 free in the first case and far less than the
    // 1048576 of the others. Each of those therefore fails for its own reason and not for lack of
    // room.
    struct Case {
        const char* name;
        uint32_t freeSpace;
        const char16_t* bookshelf; // null: none set
        bool bookExists;
        std::vector<std::string> messages;
    } cases[] = {
        {"a book above the free space", 5000, nullptr, true,
            {"Inkvale Reader: There's not enough free memory on your handheld."}},
        {"a book that cannot be opened", 1 << 20, nullptr, false, {"Inkvale Reader: Cannot open eBook file on your PC"}},
        {"a bookshelf leaving the device's storage", 1 << 20, u"\\..\\..", true,
            {"Inkvale Reader: Cannot create eBook file on your PDA"}},
    };
    for (const Device& d : kDevices)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(d.name) + ", " + c.name);
            // Removes the bookshelf and files of the case before; otherwise a leftover folder
            // setting would decide where this book goes.
            fs::remove_all(platform::handheldDeviceFolder(d.kind));
            // The second case needs the book to be missing, and the first has just written it.
            fs::remove(root / "Big.prc");
            if (c.bookExists) {
                ASSERT_TRUE(writeText(root / "Big.prc", bookBytes(12000)));
            }
            // The NUL is added here because the helper stores the units as they are. A null
            // pointer leaves the device without a value, so the copy uses the default folder.
            if (c.bookshelf)
                setBookshelfValue(d.kind, std::u16string(c.bookshelf) + u'\0');
            setSetting(d.kind, "Free space", c.freeSpace);
            pt::installResponder(std::vector<pt::ScriptedAnswer>());
            RapiTransfer t;
            t.transfer(d.platformId, String::fromCString((root / "Big.prc").c_str()), nullptr);
            EXPECT_EQ(messages(), c.messages);
            size_t files = 0;
            // Searches the whole device folder and not just its storage, so a file that landed
            // beside the storage counts too. The registry file belongs to the device and is left
            // out.
            for (auto& e : fs::recursive_directory_iterator(platform::handheldDeviceFolder(d.kind)))
                files += e.is_regular_file() && e.path().filename() != "registry.reg";
            EXPECT_EQ(files, 0u);
            EXPECT_FALSE(fs::exists(platform::handheldDeviceFolder(d.kind) + "/Big.prc"));
        }
}

// The book already on the device under the same name stays as it was
// until a new copy is whole; then the copy takes its place and nothing
// else is left on the device.
TEST_F(Rapi, AFailedOrCancelledCopyKeepsTheBookAlreadyThere)
{
    // The new book has 12003 bytes, and its ending "new" makes it differ from the old one even
    // where their beginnings agree. It exceeds the 5000 bytes free in the first case.
    const std::string old = bookBytes(4000), fresh = bookBytes(12000) + "new";
    struct Case {
        const char* name;
        uint32_t freeSpace;
        bool cancel;
        std::vector<std::string> messages;
        bool replaced;
    } cases[] = {
        {"above the free space", 5000, false, {"Inkvale Reader: There's not enough free memory on your handheld."},
            false},
        {"cancelled", 1 << 20, true, {}, false},
        {"whole", 1 << 20, false, {}, true},
    };
    ASSERT_TRUE(writeText(root / "b1.prc", fresh));
    for (const Device& d : kDevices)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(d.name) + ", " + c.name);
            fs::remove_all(platform::handheldDeviceFolder(d.kind));
            // The old copy is put straight into the default bookshelf folder, where the transfer
            // will look for the same name.
            fs::create_directories(storage(d.kind) + "/Bookshelf");
            ASSERT_TRUE(writeText(storage(d.kind) + "/Bookshelf/b1.prc", old));
            setSetting(d.kind, "Free space", c.freeSpace);
            ProgressDialog progress(loadString(9), loadString(11));
            if (c.cancel) {
                // The scripted Cancel is given to the progress dialog before the transfer starts,
                // so the copy meets an object that is already cancelled.
                pt::installResponder({pt::ScriptedAnswer {platform::IDCANCEL, {}, ""}});
                ASSERT_TRUE(progress.start(nullptr));
                progress.close();
            }
            // Replaces the responder used for the cancel, so that messages() below reports the
            // transfer alone.
            pt::installResponder(std::vector<pt::ScriptedAnswer>());
            RapiTransfer t;
            t.transfer(d.platformId, widePath(root / "b1.prc"), &progress);
            EXPECT_EQ(messages(), c.messages);
            EXPECT_EQ(readText(storage(d.kind) + "/Bookshelf/b1.prc"), c.replaced ? fresh : old);
            std::vector<std::string> files;
            // Lists everything in the storage: a copy written under another name first must have
            // been renamed or deleted by now. The registry lies outside this folder and needs no
            // exception.
            for (auto& e : fs::recursive_directory_iterator(storage(d.kind)))
                if (e.is_regular_file())
                    files.push_back(e.path().filename().string());
            EXPECT_EQ(files, std::vector<std::string>{"b1.prc"});
        }
}

TEST_F(Rapi, LauncherDispatchReachesBothLibraries)
{
    ASSERT_TRUE(writeText(root / "Mine[4].prc", bookBytes(9000)));
    pt::installResponder(std::vector<pt::ScriptedAnswer>());
    // One object serves both destinations, so sending to the first device must not affect where
    // the second copy goes.
    LauncherServices services;
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        // Works without a progress dialog, and the copy number is dropped on this path as well:
        // "Mine[4].prc" arrives as "Mine.prc".
        services.dispatchToDestination(d.platformId, widePath(root / "Mine[4].prc"), nullptr);
        EXPECT_EQ(readText(storage(d.kind) + "/Bookshelf/Mine.prc"), bookBytes(9000));
    }
    EXPECT_EQ(messages(), std::vector<std::string>());
}

TEST_F(Rapi, CancelDeletesThePartlyCopiedFileSilently)
{
    ASSERT_TRUE(writeText(root / "Long.prc", bookBytes(40000)));
    ProgressDialog progress(loadString(9), loadString(11));
    pt::installResponder({pt::ScriptedAnswer {platform::IDCANCEL, {}, ""}});
    ASSERT_TRUE(progress.start(nullptr));
    progress.close(); // the user's cancel, before the first chunk is written
    // The cancel must outlast the close. Without this check, a lost cancel would show up later as
    // a puzzling complete copy.
    ASSERT_TRUE(progress.isCancelled());
    // Starts a new record, since the check below is about the transfer, which has to stay silent
    // when the user has cancelled.
    pt::installResponder(std::vector<pt::ScriptedAnswer>());
    RapiTransfer t;
    t.transfer(foundation::PLATFORM_CE, widePath(root / "Long.prc"), &progress);
    EXPECT_EQ(messages(), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(storage(HandheldSoftware::WindowsCe) + "/Bookshelf/Long.prc"));
}

TEST_F(Rapi, NoConnectionAsksUntilTheUserCancels)
{
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        setSetting(d.kind, "Connected", 0);
        ASSERT_TRUE(writeText(root / "A.prc", bookBytes(10)));
        // Just one answer is scripted, a Cancel. The single recorded dialog shows that the
        // question is not repeated after it.
        pt::installResponder({pt::ScriptedAnswer {platform::IDCANCEL, {}, ""}});
        RapiTransfer t;
        t.transfer(d.platformId, widePath(root / "A.prc"), nullptr);
        auto rec = pt::recordedDialogs();
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(rec[0].text, "Please connect your PDA and click OK to synchronize your eBook.");
        // The order counts too, as the lists are compared element by element.
        EXPECT_EQ(rec[0].buttons, (std::vector<int32_t> {platform::IDOK, platform::IDCANCEL}));
        EXPECT_FALSE(fs::exists(storage(d.kind) + "/Bookshelf/A.prc"));
    }
}

TEST_F(Rapi, DeviceRefusesPathsThatLeaveItsStorage)
{
    // Looks up the entries by name, as the transfer would with the real library. Each library
    // knows one set of names, so asking this one for a name of the other set gives null.
    const platform::HandheldLibrary* lib = platform::loadHandheldLibrary("rapi.dll");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(platform::handheldLibraryEntry(lib, "WilRapiInit"), nullptr); // the other name set
    auto initEx = reinterpret_cast<platform::RapiInitExFn>(platform::handheldLibraryEntry(lib, "CeRapiInitEx"));
    auto create = reinterpret_cast<platform::RapiCreateFileFn>(platform::handheldLibraryEntry(lib, "CeCreateFile"));
    auto uninit = reinterpret_cast<platform::RapiUninitFn>(platform::handheldLibraryEntry(lib, "CeRapiUninit"));
    ASSERT_TRUE(initEx && create && uninit);
    platform::RapiInit init;
    // The session must be open first; otherwise the files below could be refused for want of a
    // connection and not for their paths.
    ASSERT_EQ(initEx(&init), platform::RAPI_S_OK);
    // Each path breaks one rule: a step to the parent, a "." step, no leading backslash, a forward
    // slash, an empty step at the start, and an empty name at the end.
    for (const char16_t* path : {u"\\..\\x", u"\\a\\.\\x", u"x", u"\\a/b", u"\\\\x", u"\\a\\"}) {
        SCOPED_TRACE(platform::utf16ToUtf8(path));
        EXPECT_EQ(create(path, platform::RAPI_GENERIC_WRITE, 0, nullptr, platform::RAPI_CREATE_ALWAYS, 0, nullptr),
            platform::RAPI_INVALID_HANDLE);
    }
    uninit();
    // This is where "\..\x" would have landed, one level above the storage.
    EXPECT_FALSE(fs::exists(platform::handheldDeviceFolder(HandheldSoftware::WindowsCe) + "/x"));
    // A library can be loaded only while its device's software is installed.
    platform::removeHandheldSoftware(HandheldSoftware::Casio);
    EXPECT_EQ(platform::loadHandheldLibrary("pcladp.dll"), nullptr);
}

} // namespace
