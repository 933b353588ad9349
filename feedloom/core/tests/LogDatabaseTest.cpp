/*
 * Small logs of hosts and items are built record by record, then merged, exported and pruned
 * through LogDatabase. Tests that change a log close it before they look at the file, and a
 * separate Python script reads the records back, so a mistake shared by the database's own reading
 * and writing would still show. Where a file has to stay as it was, its bytes before and after are
 * compared instead. An item names its host by record id, which is why the merge tests first look
 * up the id a copied host was given.
 */
#include "support/LogBuilder.h"

#include "feedloom/core/LogDatabase.h"
#include "foundation/palm/PDBFile.h"
#include "platform/system/Process.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

using feedloom::LogDatabase;
using feedloom::LogRecord;
using feedloomtest::LogBuilder;
using foundation::PDBFile;

namespace {

// The file holds LogF at bytes 60 to 63 and ZEVO at 64 to 67, as the reader's first assert
// demands, while PDBFile::create is handed ZEVO before LOGF. Swapping the two arguments would fail
// that assert.
const uint32_t ZEVO = foundation::pdbTag("ZEVO");
const uint32_t LOGF = foundation::pdbTag("LogF");

// Reads a log file back with Python's struct, one line per record:
// "H <uid> <style> <url>" or "I <uid> <name> <host uid> <counter>".
const char* const kReader = R"(import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[60:68] == b'LogFZEVO', d[60:68]
n, = struct.unpack_from('>H', d, 76)
ents = [struct.unpack_from('>IB3s', d, 78 + 8 * i) for i in range(n)]
assert len(d) >= 80 + 8 * n
out = []
for i, (off, attr, uid) in enumerate(ents):
    end = ents[i + 1][0] if i + 1 < n else len(d)
    r = d[off:end]
    uid = int.from_bytes(uid, 'big')
    if r[0] == 0:
        ln, = struct.unpack_from('>H', r, 4)
        out.append('H %d %d %s' % (uid, r[2], r[6:6 + ln].decode()))
    else:
        assert len(r) == 41, len(r)
        host, count = struct.unpack_from('>II', r, 33)
        out.append('I %d %s %d %d' % (uid, r[1:33].rstrip(b'\0').decode(), host, count))
open(sys.argv[2], 'w').write('\n'.join(out) + '\n')
)";

// Each test runs on its own fixture object and so has its own root. Within one test a file name
// may be used again: the loops rewrite the same file on each round.
class LogDatabaseTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const LogBuilder& log)
    {
        const std::string path = root_ / name;
        platformtest::writeText(path, log.bytes());
        return path;
    }
    // The tests pass flags 1 for a log they expect to stay unchanged on disk and 3 for one they
    // change. A file that does not open gives null, so check the result before using it.
    static std::unique_ptr<LogDatabase> open(const std::string& path, uint32_t flags)
    {
        PDBFile* db = PDBFile::openFile(path.c_str(), flags, 0);
        return db ? std::make_unique<LogDatabase>(db, true) : nullptr;
    }
    // The records of a log file as the Python reader sees them.
    std::string readBack(const std::string& path)
    {
        const std::string script = root_ / "read.py";
        const std::string out = root_ / "records.txt";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the script before Python is started on it.
        std::ofstream(script) << kReader;
        platform::Process python = platform::startProcessOs("python3", {script, path, out});
        EXPECT_TRUE(python.valid()) << "python3 is needed for this test";
        EXPECT_EQ(python.wait(60000), 0u);
        // Starts as a failure, so an exit code that could not be fetched does not pass for
        // success. A failed assert in the script also ends Python with a code other than 0.
        uint32_t code = 1;
        EXPECT_TRUE(python.exitCode(code));
        EXPECT_EQ(code, 0u);
        return platformtest::readText(out);
    }
    uint32_t uidOfHost(LogDatabase& log, const std::string& url)
    {
        for (auto it = log.hosts(); !it.atEnd(); it.next()) {
            // The caller owns the record that current() returns; the pointer frees it on each
            // round and on the early return.
            std::unique_ptr<LogRecord> r(it.current());
            const foundation::String u = r->url();
            // The string is built from pointer and length, so the comparison does not depend on a
            // terminating zero.
            if (std::string(reinterpret_cast<const char*>(u.data()), u.byteLength()) == url)
                return r->uniqueId();
        }
        return kMissing;
    }

    // A record id takes three bytes in the file, so the largest is 0xFFFFFF and this value cannot
    // be a real one.
    static constexpr uint32_t kMissing = 0xFFFFFFFF;
    platformtest::TempRoot root_;
};

// The incoming items refer to their hosts in the reverse order of the hosts themselves (alpha to
// 0x600, beta to 0x500), so a merge that paired them by position would be noticed.
TEST_F(LogDatabaseTest, MergeIntoEmptyLogCopiesEveryRecordWithNewHostIds)
{
    const std::string incoming =
        write("in.pdb", LogBuilder()
                            .host(0x500, "http://a.example/log", 0)
                            .host(0x600, "http://b.example/log", 1)
                            .item(0x700, "alpha", 0x600, 3)
                            .item(0x701, "beta", 0x500, 9));
    const std::string local = root_ / "zevobook.ktl";
    {
        PDBFile* db = PDBFile::create(local.c_str(), 20, ZEVO, LOGF, 0);
        ASSERT_NE(db, nullptr);
        LogDatabase empty(db, true);
        EXPECT_TRUE(empty.hosts().atEnd());
        EXPECT_TRUE(empty.items().atEnd());
        ASSERT_TRUE(empty.close());
    }
    // An empty log is 78 bytes of header, no 8-byte record entries and 2 bytes more: the reader's
    // 80 + 8 * n with n = 0.
    EXPECT_EQ(platformtest::readText(local).size(), 80u);

    auto in = open(incoming, 1);
    auto mine = open(local, 3);
    ASSERT_TRUE(in && mine);
    ASSERT_TRUE(mine->merge(*in));
    const uint32_t a = uidOfHost(*mine, "http://a.example/log");
    const uint32_t b = uidOfHost(*mine, "http://b.example/log");
    ASSERT_NE(a, kMissing);
    ASSERT_NE(b, kMissing);
    EXPECT_NE(a, b);
    // The copied hosts must not keep their incoming ids, so the host ids inside the items have to
    // be translated as well.
    EXPECT_NE(a, 0x500u);
    EXPECT_NE(b, 0x600u);
    ASSERT_TRUE(mine->close());

    // Hosts stand first, in their incoming order, and are compared as a prefix of the output. The
    // items are searched for without their own ids, which the merge chooses.
    std::string expected;
    expected += "H " + std::to_string(a) + " 0 http://a.example/log\n";
    expected += "H " + std::to_string(b) + " 1 http://b.example/log\n";
    const std::string got = readBack(local);
    EXPECT_EQ(got.substr(0, expected.size()), expected);
    // Items keep their counters and point to the copied hosts.
    EXPECT_NE(got.find(" alpha " + std::to_string(b) + " 3\n"), std::string::npos) << got;
    EXPECT_NE(got.find(" beta " + std::to_string(a) + " 9\n"), std::string::npos) << got;
}

// "shared" is in both logs, so its counters add up to 3 + 4 = 7 and it takes the incoming host.
// "new" belongs to incoming host 100, whose address the log already holds under id 0, so the
// copied item must point to 0.
TEST_F(LogDatabaseTest, MergeAddsCountersAndTakesTheIncomingHost)
{
    const std::string local = write("local.ktl", LogBuilder()
                                                     .host(0, "http://a.example/", 0)
                                                     .item(1, "shared", 0, 3)
                                                     .item(2, "zeta", 0, 1));
    const std::string incoming = write("in.pdb", LogBuilder()
                                                     .host(100, "http://a.example/", 0)
                                                     .host(200, "http://c.example/", 2)
                                                     .item(300, "new", 100, 2)
                                                     .item(301, "shared", 200, 4));
    auto mine = open(local, 3);
    auto in = open(incoming, 1);
    ASSERT_TRUE(mine && in);
    ASSERT_TRUE(mine->merge(*in));
    const uint32_t c = uidOfHost(*mine, "http://c.example/");
    ASSERT_NE(c, kMissing);
    // The new host's id is one the log did not use yet, although the log's
    // id seed (0) would give an id its records hold.
    EXPECT_NE(c, 5u);
    ASSERT_TRUE(mine->close());

    const std::string got = readBack(local);
    // The known host keeps its id; "shared" is summed and moves to c.
    EXPECT_EQ(got.substr(0, 24), "H 0 0 http://a.example/\n");
    EXPECT_NE(got.find("I 1 shared " + std::to_string(c) + " 7\n"), std::string::npos) << got;
    EXPECT_NE(got.find(" new 0 2\n"), std::string::npos) << got;
    // An item that the incoming log does not have keeps its id, host and counter.
    EXPECT_NE(got.find("I 2 zeta 0 1\n"), std::string::npos) << got;
    // Every record keeps an id of its own.
    EXPECT_EQ(got.find("I 0 "), std::string::npos) << got;
    // Ids 1 and 2 are held by "shared" and "zeta", so the copied item may take neither.
    EXPECT_EQ(got.find("I 1 new"), std::string::npos) << got;
    EXPECT_EQ(got.find("I 2 new"), std::string::npos) << got;
    // Sorted: hosts, then items by name.
    EXPECT_LT(got.find(" new "), got.find(" shared "));
    EXPECT_LT(got.find(" shared "), got.find(" zeta "));
}

// The log is written anew for each case, so a round does not depend on what the one before it did
// to the file.
TEST_F(LogDatabaseTest, MalformedIncomingRecordsFailTheMergeAndDiscardLeavesTheLog)
{
    const LogBuilder base = LogBuilder().host(1, "http://a.example/", 0).item(2, "kept", 1, 1);
    // The first byte, 1, makes this an item, but 4 bytes are far from the 41 an item takes: 1 for
    // the kind, 32 for the name and 4 each for host and counter.
    std::string shortItem = std::string(1, '\1') + "cut";
    // The length field at bytes 4 and 5 says 0x0040 = 64 bytes of address, and 4 follow. The size
    // 10 has to be given because the literal starts with zero bytes.
    std::string shortHost("\0\0\0\0\0\x40http", 10);
    const struct {
        const char* what;
        LogBuilder log;
    } cases[] = {
        {"item of 4 bytes", LogBuilder().host(7, "http://b.example/").raw(8, shortItem)},
        {"item of 40 bytes", LogBuilder().host(7, "http://b.example/").raw(8, std::string(1, '\1') + std::string(39, 'x'))},
        {"host shorter than its address", LogBuilder().raw(7, shortHost)},
        {"host of 3 bytes", LogBuilder().raw(7, std::string(3, '\0'))},
        {"item whose host is missing", LogBuilder().host(7, "http://b.example/").item(8, "orphan", 99, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string local = write("local.ktl", base);
        const std::string before = platformtest::readText(local);
        const std::string incoming = write("in.pdb", c.log);
        auto mine = open(local, 3);
        auto in = open(incoming, 1);
        ASSERT_TRUE(mine && in);
        EXPECT_FALSE(mine->merge(*in));
        // Must come before close(): the failed merge may have changed records in memory by then,
        // and the file is expected to keep its old bytes.
        mine->discardChanges();
        EXPECT_TRUE(mine->close());
        EXPECT_EQ(platformtest::readText(local), before);
    }
}

TEST_F(LogDatabaseTest, ExportsEachStyleWithOnlyTheHostsOwnItems)
{
    // Fills the 32-byte name field to its end, so the export has to stop at the field's size
    // without finding a zero.
    const std::string name32(32, 'n');
    const struct {
        uint8_t style;
        std::string expected;
    } cases[] = {
        {0, "<LOG AS=\"a\" COUNT=3>\r\n<LOG AS=\"b&quot;&lt;q&gt;\" COUNT=5>\r\n<LOG AS=\"" + name32 + "\" COUNT=1>\r\n"},
        {1, "a=3&b%22%3Cq%3E=5&" + name32 + "=1&"},
        {2, "a=3&b%22%3Cq%3E=5&" + name32 + "=1&"},
        {3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style));
        const std::string path = write("log.ktl", LogBuilder()
                                                      .host(1, "http://a.example/", c.style)
                                                      .host(2, "http://other.example/", c.style)
                                                      .item(10, "a", 1, 3)
                                                      .item(11, "b\"<q>", 1, 5)
                                                      .item(12, "c", 2, 8)
                                                      .item(13, name32, 1, 1));
        auto log = open(path, 1);
        ASSERT_TRUE(log);
        // Host 1 was added first and is the one exported. Item "c" with its count of 8 belongs to
        // host 2 and must be absent from the text.
        auto it = log->hosts();
        std::unique_ptr<LogRecord> host(it.current());
        ASSERT_TRUE(host);
        std::unique_ptr<foundation::String> text(log->exportHost(*host));
        // Style 3 exports nothing, yet the result is still a string of length 0 and not null.
        ASSERT_TRUE(text);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->data()), text->byteLength()), c.expected);
    }
}

TEST_F(LogDatabaseTest, RemoveHostItemsKeepsTheHostAndTheOtherItems)
{
    const std::string path = write("log.ktl", LogBuilder()
                                                  .host(1, "http://a.example/")
                                                  .host(2, "http://b.example/")
                                                  .item(10, "a", 1, 3)
                                                  .item(11, "b", 2, 5)
                                                  .item(12, "c", 1, 8));
    auto log = open(path, 3);
    ASSERT_TRUE(log);
    auto it = log->hosts();
    std::unique_ptr<LogRecord> host(it.current());
    ASSERT_TRUE(log->removeHostItems(*host));
    host.reset();
    ASSERT_TRUE(log->close());
    // No ids are reassigned here, so the whole output can be compared, with item 11 still under
    // its old id.
    EXPECT_EQ(readBack(path), "H 1 0 http://a.example/\nH 2 0 http://b.example/\nI 11 b 2 5\n");
}

TEST_F(LogDatabaseTest, ReadOnlyOpenIsNeverWrittenBack)
{
    const std::string path = write("log.ktl", LogBuilder().host(1, "http://a.example/").item(10, "a", 1, 3));
    const std::string before = platformtest::readText(path);
    const std::string other = write("in.pdb", LogBuilder().host(4, "http://z.example/").item(5, "z", 4, 1));
    {
        auto log = open(path, 1);
        auto in = open(other, 1);
        ASSERT_TRUE(log && in);
        auto it = log->items();
        std::unique_ptr<LogRecord> item(it.current());
        // The stored counter is 3, so a write on close would change the file's bytes.
        item->setCounter(99);
        item.reset();
        // The result is left unchecked on purpose: whether the merge succeeds in memory or not,
        // the file must stay the same and close() must still report success.
        log->merge(*in);
        EXPECT_TRUE(log->close());
    }
    EXPECT_EQ(platformtest::readText(path), before);
}

} // namespace
