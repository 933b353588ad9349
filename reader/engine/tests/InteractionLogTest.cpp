// The usage log: hosts and counted items as they land in "zevobook.ktl"
// (read back here from the file's byte layout), prefix matching, trimming,
// the 32-byte names, web-only hosts, a damaged log kept aside, and the cart.
#include "reader/engine/library/InteractionLog.h"

#include "foundation/text/CodePage.h"
#include "foundation/core/Endian.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/text/String.h"
#include "foundation/stores/AppFiles.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace engine;
using foundation::ByteString;

namespace {

ByteString bytes(const std::string& s) { return ByteString(s.data(), uint32_t(s.size())); }

struct FileRecord {
    uint32_t uniqueId;
    std::string bytes;
};

struct LogFile {
    std::string type, creator;
    std::vector<FileRecord> records;
};

// Reads a Palm database file: header of 78 bytes with type at 60, creator
// at 64 and the record count at 76, then 8-byte entries (offset, attribute,
// 24-bit unique id); a record runs to the next offset or the file's end.
LogFile readLogFile(const std::string& path)
{
    std::string f = platformtest::readText(path);
    LogFile log;
    // A file shorter than the header gives an empty log, so a test fails on its type or record
    // count instead of reading past the end.
    if (f.size() < 78)
        return log;
    auto p = reinterpret_cast<const uint8_t*>(f.data());
    log.type = f.substr(60, 4);
    log.creator = f.substr(64, 4);
    uint16_t n = foundation::readU16BE(p + 76);
    for (uint16_t i = 0; i < n; ++i) {
        uint32_t offset = foundation::readU32BE(p + 78 + 8 * i);
        uint32_t end = i + 1 < n ? foundation::readU32BE(p + 78 + 8 * (i + 1)) : uint32_t(f.size());
        uint32_t id = foundation::readU32BE(p + 78 + 8 * i + 4) & 0xFFFFFF;
        log.records.push_back({id, f.substr(offset, end - offset)});
    }
    return log;
}

std::string hostRecord(const std::string& url, uint8_t style = 2)
{
    std::string r = {0, 0, char(style), 0, char(url.size() >> 8), char(url.size() & 0xFF)};
    return r + url;
}

// An item record is read at fixed offsets: one leading byte, 32 bytes of name, then the host's
// unique id at 33 and the count at 37, both big-endian.
std::string itemName(const FileRecord& r) { return r.bytes.substr(1, 32); }
uint32_t itemHost(const FileRecord& r) { return foundation::readU32BE(reinterpret_cast<const uint8_t*>(r.bytes.data()) + 33); }
uint32_t itemCount(const FileRecord& r) { return foundation::readU32BE(reinterpret_cast<const uint8_t*>(r.bytes.data()) + 37); }

// Takes at most 32 characters: for a longer text the subtraction wraps round and the string
// constructor throws.
std::string padded(const std::string& s) { return s + std::string(32 - s.size(), '\0'); }

class InteractionLogTest : public ::testing::Test {
protected:
    // Declared before the path because members are initialised in this order and the path is built
    // from the root.
    platformtest::TempRoot root;
    std::string path = root / "zevobook.ktl";

    // Opens the same path on each call, so a test can close the log and go on with the file it
    // left.
    std::unique_ptr<InteractionLog> openLog()
    {
        return InteractionLog::openLog(foundation::String::fromCString(path.c_str()));
    }
    static LogHostDefinition host(const std::string& url, const std::string& prefix, uint8_t style = 2)
    {
        LogHostDefinition d;
        d.url = bytes(url);
        d.prefix = bytes(prefix);
        d.outputStyle = style;
        return d;
    }
};

TEST_F(InteractionLogTest, NewLogHoldsOneHostAndOneCountedItem)
{
    {
        // The log is destroyed at the end of this block, before the file is read back. Reading
        // inside the block would depend on what had been written by then.
        auto log = openLog();
        ASSERT_TRUE(log);
        log->addHost(host("http://shop.example/log", "buy:", 3));
        log->countItem(bytes("buy:book1"));
        log->countItem(bytes("buy:book1"));
        // Does not begin with "buy:", the only registered prefix, so it adds no record: the file
        // ends with one host and one item.
        log->countItem(bytes("other"));
    }
    LogFile file = readLogFile(path);
    EXPECT_EQ(file.type, "LogF");
    EXPECT_EQ(file.creator, "ZEVO");
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[0].bytes, hostRecord("http://shop.example/log", 3));
    const FileRecord& item = file.records[1];
    // 1 + 32 + 4 + 4 bytes: leading byte, name, host id and count.
    ASSERT_EQ(item.bytes.size(), 41u);
    EXPECT_EQ(item.bytes[0], 1);
    EXPECT_EQ(itemName(item), padded("buy:book1"));
    // Items refer to their host by the record's unique id, not by its place in the file.
    EXPECT_EQ(itemHost(item), file.records[0].uniqueId);
    EXPECT_EQ(itemCount(item), 2u);

    // Opened again, the counts go on.
    {
        auto log = openLog();
        // The host is registered again because its record holds no prefix to match items with. The
        // file still has two records afterwards, so the existing host record is used again.
        log->addHost(host("http://shop.example/log", "buy:", 3));
        log->countItem(bytes("buy:book1"));
    }
    file = readLogFile(path);
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(itemCount(file.records[1]), 3u);
}

TEST_F(InteractionLogTest, ANewLogIsItsOwnersAlone)
{
    // What the user looked at and put in carts: not for other users,
    // whatever the umask.
    const mode_t oldMask = umask(0);
    // With a umask of 0 the system takes nothing away from the requested mode, so the check sees
    // the mode the log itself asked for. The temporary log is closed at the end of this statement.
    const bool opened = openLog() != nullptr;
    // Put back before the first assertion, which could otherwise leave the function with the
    // process still at umask 0.
    umask(oldMask);
    ASSERT_TRUE(opened);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(InteractionLogTest, HostsAndPrefixes)
{
    {
        auto log = openLog();
        log->addHost(host("http://a.example/", "a"));
        log->addHost(host("http://a.example/", "a"));
        EXPECT_EQ(log->hostCount(), 2u) << "a second entry, no second record";
        log->addHost(host("https://b.example/", "ab"));
        log->addHost(host("ftp://c.example/", ""));
        log->addHost(host("file:///etc/passwd", ""));
        log->addHost(host("javascript:x", ""));
        EXPECT_EQ(log->hostCount(), 3u) << "only web hosts are kept";
        log->countItem(bytes("abc"));
        log->countItem(bytes("  buy:x \r\n"));    // no host matches
        // Matches "a" but not "ab", while "abc" above matches both. The two items therefore land
        // on different hosts.
        log->countItem(bytes("a-only"));
        log->countItem(bytes(" \t\r\n"));
        log->countItem(bytes(""));
    }
    LogFile file = readLogFile(path);
    // Two hosts and two items: the host registered twice has one record, and blank or unmatched
    // texts leave none.
    ASSERT_EQ(file.records.size(), 4u);
    EXPECT_EQ(file.records[0].bytes, hostRecord("http://a.example/"));
    EXPECT_EQ(file.records[1].bytes, hostRecord("https://b.example/"));
    // Items follow the hosts in order of name, not of counting: "a-only" was counted after "abc"
    // but comes first, as '-' sorts before 'b'.
    EXPECT_EQ(itemName(file.records[2]), padded("a-only"));
    EXPECT_EQ(itemHost(file.records[2]), file.records[0].uniqueId);
    EXPECT_EQ(itemName(file.records[3]), padded("abc"));
    EXPECT_EQ(itemHost(file.records[3]), file.records[1].uniqueId) << "the longest prefix wins";
}

TEST_F(InteractionLogTest, TrimmingEmptyPrefixesAndLongNames)
{
    // "buy:" and 28 letters fill the 32 bytes of a name exactly, so the two texts differ only from
    // byte 33 on.
    const std::string longA = "buy:" + std::string(28, 'x') + "-first";
    const std::string longB = "buy:" + std::string(28, 'x') + "-second";
    {
        auto log = openLog();
        // An empty prefix matches every text. Both hosts match with the same length, so only the
        // order of registration decides between them.
        log->addHost(host("http://all.example/", ""));
        log->addHost(host("http://later.example/", ""));
        log->countItem(bytes("  buy:x \r\n"));
        log->countItem(bytes("buy:x"));
        log->countItem(bytes(longA));
        log->countItem(bytes(longB));
        log->clearHosts();
        log->countItem(bytes("buy:x"));
    }
    LogFile file = readLogFile(path);
    ASSERT_EQ(file.records.size(), 4u);
    // Names order as signed bytes: the zero padding first.
    const FileRecord& shortItem = file.records[2];
    const FileRecord& longItem = file.records[3];
    EXPECT_EQ(itemName(longItem), longA.substr(0, 32));
    EXPECT_EQ(itemCount(longItem), 2u) << "texts that differ after byte 32 share a counter";
    EXPECT_EQ(itemName(shortItem), padded("buy:x"));
    EXPECT_EQ(itemCount(shortItem), 2u) << "trimmed, and nothing counted after clearHosts";
    EXPECT_EQ(itemHost(shortItem), file.records[0].uniqueId) << "an equal prefix: the first registered";
}

TEST_F(InteractionLogTest, DamagedLogIsKeptAsideAndANewOneBegun)
{
    // A header that reads, with a record table running past the end.
    std::string damaged(78, '\0');
    damaged.replace(60, 4, "LogF");
    damaged.replace(64, 4, "ZEVO");
    // The low byte of the record count. Five entries of 8 bytes would need a file of 78 + 40 = 118
    // bytes, and this one ends at 78.
    damaged[77] = 5;
    ASSERT_TRUE(platformtest::writeText(path, damaged));
    {
        auto log = openLog();
        ASSERT_TRUE(log);
        log->addHost(host("http://x.example/", "x"));
        log->countItem(bytes("x1"));
    }
    EXPECT_EQ(platformtest::readText(path + ".bad"), damaged);
    LogFile file = readLogFile(path);
    ASSERT_EQ(file.records.size(), 2u);
    // The count starts from 1 in the new file.
    EXPECT_EQ(itemCount(file.records[1]), 1u);
}

TEST_F(InteractionLogTest, OpensThroughTheApplicationFiles)
{
    platformtest::TempRoot inkvaleRoot(true);
    foundation::String install;
    const std::string installPath = inkvaleRoot / "install";
    install.assign(installPath.data(), uint32_t(installPath.size()), foundation::ansiCodePage());
    foundation::AppFiles files(install);
    {
        auto log = InteractionLog::open(files);
        ASSERT_TRUE(log);
        log->addHost(host("http://x.example/", ""));
    }
    foundation::String logPath;
    // The path is asked of the same object that opened the log, so the test does not depend on
    // where that places the file.
    ASSERT_TRUE(files.interactionLogPath(logPath));
    EXPECT_EQ(readLogFile(logPath.cStr()).records.size(), 1u);
}

TEST_F(InteractionLogTest, OneCartList)
{
    auto log = openLog();
    CartList* cart = log->cartList(bytes("cart"));
    ASSERT_TRUE(cart);
    // Another name gives the same list, and the list keeps the name of the first request, as the
    // next check shows.
    EXPECT_EQ(log->cartList(bytes("interactions")), cart);
    EXPECT_EQ(cart->name.view(), "cart");
    EXPECT_TRUE(cart->addEntry(bytes("a")));
    EXPECT_TRUE(cart->addEntry(bytes("b")));
    // Adding an entry that is already there succeeds but leaves the list at two entries.
    EXPECT_TRUE(cart->addEntry(bytes("a")));
    ASSERT_EQ(cart->entries.size(), 2u);
    // Entries are removed by index. With two entries, 2 is the first index out of range and is
    // refused; removing 0 then moves "b" to the front.
    EXPECT_FALSE(cart->removeEntry(2));
    EXPECT_TRUE(cart->removeEntry(0));
    ASSERT_EQ(cart->entries.size(), 1u);
    EXPECT_EQ(cart->entries[0].view(), "b");
    cart->clearEntries();
    EXPECT_TRUE(cart->entries.empty());
}

} // namespace
