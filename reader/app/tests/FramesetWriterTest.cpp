// The frameset writer: the records of a page's frames byte for byte, names
// and equal maps stored once, the checks that fail a write, the section
// table split within the record limit, and many framesets spread over
// several records that the engine's frame reader still finds.
#include "reader/app/writers/FramesetWriter.h"

#include "support/AnsiText.h"

#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/palm/PalmDatabase.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/Book.h"
#include "reader/engine/frames/FramesetIterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace reader {
namespace {

using Bytes = std::string;

// Each cast to char keeps only the low 8 bits, so the shifts need no masks. The brace list builds
// a string of exactly four bytes and keeps zero bytes, which a C string literal would end at:
// be32(100) is 00 00 00 64.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// Takes 32 bits but writes only the low 16; higher bits are dropped silently.
std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }

// The section number goes into frameId, the field the frame map is later filled from. An empty
// name stands for an unnamed frame, written as ~0 in the name field.
FrameNode leaf(uint16_t unit, uint32_t size, int32_t section, const std::string& name = "")
{
    FrameNode n;
    n.unit = unit;
    n.size = size;
    n.frameId = section;
    n.name = readertest::ansi(name);
    return n;
}

// Children are added in the order given. A refused child is reported by EXPECT but doesn't stop
// the building, so the test goes on with a tree that lacks it.
FrameNode rows(std::vector<FrameNode> children)
{
    FrameNode n;
    n.orientation = 0;
    for (const FrameNode& c : children)
        EXPECT_TRUE(n.addChild(c));
    return n;
}

// A writable database in a temporary folder, the frame records written into
// it from record 1 on.
class Written {
public:
    Written() : db_(foundation::openPalmDatabase((root_ / "f.pdb").c_str(), 23, 0, 0)) {}

    bool write(FramesetWriter& writer)
    {
        // The writer is told to begin at record 1, so a record 0 must exist first; four bytes are
        // enough as a placeholder. A database that didn't open gives false here, the same result
        // as a failed write.
        foundation::PDBRecord* zero = db_ ? db_->insertRecord(0, 4) : nullptr;
        if (!zero)
            return false;
        db_->releaseRecord(zero, false);
        return writer.write(*db_, 1, numbers);
    }
    // A record that can't be read comes back as an empty string, so a comparison fails with a
    // message instead of reading through null. The bytes are copied before the record is released.
    std::string record(uint16_t i)
    {
        foundation::PDBRecord* r = db_->getRecord(i, false);
        if (!r)
            return {};
        std::string out(reinterpret_cast<const char*>(r->data()), r->size());
        db_->releaseRecord(r, false);
        return out;
    }
    // Includes the placeholder record 0, so three frame records give 4.
    uint16_t count() const { return db_->recordCount(); }

    // Filled by write(); the tests read it only after a write that succeeded.
    FrameRecordNumbers numbers;

private:
    // Must stay declared before db_: the constructor builds the path from it, and members are
    // destroyed in reverse order, so the database goes before its folder does.
    platformtest::TempRoot root_;
    std::unique_ptr<foundation::PalmDatabase> db_;
};

// The frames of an internal page: sections 0-2, top 38 px, middle share 1,
// bottom 50 px.
void pageFrames(FramesetWriter& w)
{
    // The framed text is 0-100 and the whole text runs to 130, so sections 1 and 2 lie behind the
    // framed part. The ASSERTs below leave only this helper, not the calling test.
    w.setFrameTextLength(100);
    w.setTotalTextLength(130);
    ASSERT_TRUE(w.setSection(0, 0, 100));
    ASSERT_TRUE(w.setSection(1, 100, 110));
    ASSERT_TRUE(w.setSection(2, 110, 130));
    ASSERT_TRUE(w.addFrameset(rows({leaf(FRAME_UNIT_PIXELS, 38, 1), leaf(FRAME_UNIT_SHARE, 1, 0),
                                    leaf(FRAME_UNIT_PIXELS, 50, 2)}),
                              0));
}

TEST(FramesetWriter, APagesFramesByteForByte)
{
    FramesetWriter w;
    pageFrames(w);
    Written out;
    ASSERT_TRUE(out.write(w));
    ASSERT_EQ(out.count(), 4u);
    // 12 is the offset of the first entry: 4 bytes of tag plus two 32-bit words. Each entry is a
    // begin and an end, and here each end is the next begin.
    EXPECT_EQ(out.record(1), "FDST" + be32(12) + be32(3) + be32(0) + be32(100) + be32(100) + be32(110) + be32(110) +
                                 be32(130));
    // The root takes 16 bytes and each leaf 12. The third field, 8 bytes into an entry, is the
    // name's place, and ~0 there means no name.
    const std::string entries = be16(0x41) + be16(0) + be32(0) + be32(~0u) + be16(3) + be16(9) + //
                                be16(0) + be16(1) + be32(38) + be32(~0u) +                       //
                                be16(0) + be16(3) + be32(1) + be32(~0u) +                        //
                                be16(0) + be16(1) + be32(50) + be32(~0u);
    EXPECT_EQ(out.record(2), "FLIS" + be32(8) + entries);
    // Key table {the end of section 0}, one pair, the map at 28: the tree's
    // location, the root's id word {3 children, 3 ids}, the leaves' sections.
    EXPECT_EQ(out.record(3), "FCIS" + be32(16) + be32(16) + be32(1) + be32(100) + be32(0) + be32(28) + be32(8) +
                                 be16(3) + be16(3) + be32(1) + be32(0) + be32(2));
    const FrameRecordNumbers& n = out.numbers;
    EXPECT_EQ(n.firstSectionTable, 1u);
    EXPECT_EQ(n.sectionTableCount, 1u);
    EXPECT_EQ(n.sectionCount, 3u);
    EXPECT_EQ(n.firstFrameset, 2u);
    EXPECT_EQ(n.framesetCount, 1u);
    EXPECT_EQ(n.firstFrameMap, 3u);
    EXPECT_EQ(n.frameMapCount, 1u);
}

TEST(FramesetWriter, NamesAndEqualMapsAreStoredOnce)
{
    FramesetWriter w;
    w.setFrameTextLength(100);
    w.setTotalTextLength(100);
    ASSERT_TRUE(w.setSection(0, 0, 100));
    // Section 1 lies inside section 0; ranges may overlap, and the write below still has to
    // succeed.
    ASSERT_TRUE(w.setSection(1, 0, 50));
    const FrameNode tree = rows({leaf(FRAME_UNIT_PIXELS, 38, 1, "bar"), leaf(FRAME_UNIT_SHARE, 1, 0, "bar")});
    ASSERT_TRUE(w.addFrameset(tree, 0));
    ASSERT_TRUE(w.addFrameset(tree, 60));
    Written out;
    ASSERT_TRUE(out.write(w));

    const std::string flis = out.record(2);
    EXPECT_EQ(flis.find("bar"), flis.rfind("bar"));
    // Both leaves name the one pool entry, and the equal tree is written
    // once: the header, one tree, the pool, padding.
    const uint32_t pool = uint32_t(flis.find("bar")) - 2;
    // The pool follows 8 bytes of header, 16 of root and two leaves of 12: 8 + 16 + 24 = 48. A
    // second copy of the tree would push it further back. The 2 subtracted above steps over the
    // bytes that precede the text in a pool entry.
    EXPECT_EQ(pool, 48u);
    // The leaves start at 8 + 16 = 24 and 24 + 12 = 36, with the name field 8 bytes into each.
    for (uint32_t entry : {24u, 36u})
        EXPECT_EQ(foundation::readU32BE(reinterpret_cast<const uint8_t*>(flis.data() + entry + 8)), pool) << entry;
    // The pool entry ends at 48 + 2 + 3 = 53, padded to the next multiple of four.
    EXPECT_EQ(flis.size(), 56u);

    // Two pairs, one map.
    const std::string fcis = out.record(3);
    const auto at = [&](size_t o) { return foundation::readU32BE(reinterpret_cast<const uint8_t*>(fcis.data() + o)); };
    ASSERT_EQ(at(12), 2u);
    EXPECT_EQ(at(20), 0u);
    EXPECT_EQ(at(28), 60u);
    // Each pair is a text position and a map offset; equal offsets show that both positions share
    // one map.
    EXPECT_EQ(at(24), at(32));
    // Header, one key, two pairs of 8 bytes, then a single map: the tree's location, the root's id
    // word and two leaf sections.
    EXPECT_EQ(fcis.size(), 16u + 4 + 16 + 4 + 4 + 8);
}

TEST(FramesetWriter, WritesThatFail)
{
    const struct {
        const char* name;
        void (*setUp)(FramesetWriter&);
    } cases[] = {
        {"a leaf names a section never set",
         [](FramesetWriter& w) {
             pageFrames(w);
             w.setSection(4, 0, 1); // section 3 stays unset
             w.addFrameset(rows({leaf(FRAME_UNIT_SHARE, 1, 3)}), 5);
         }},
        {"a leaf names a section past the table",
         [](FramesetWriter& w) {
             pageFrames(w);
             w.addFrameset(rows({leaf(FRAME_UNIT_SHARE, 1, 9)}), 5);
         }},
        {"a root without frames",
         [](FramesetWriter& w) {
             pageFrames(w);
             w.addFrameset(FrameNode(), 5);
         }},
        {"a section ends past the text",
         [](FramesetWriter& w) {
             pageFrames(w);
             // One past the total length of 130 that pageFrames set; setting a section again
             // replaces its range.
             w.setSection(2, 110, 131);
         }},
        {"less text than the framed text",
         [](FramesetWriter& w) {
             pageFrames(w);
             // One less than the framed length of 100.
             w.setTotalTextLength(99);
         }},
        {"a single section that is not the whole text",
         [](FramesetWriter& w) {
             w.setFrameTextLength(10);
             w.setTotalTextLength(20);
             w.setSection(0, 0, 10);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramesetWriter w;
        // What the setters and addFrameset return is ignored in the set-ups: the case holds if
        // write() itself fails. Writer and database are new for each case, so no failure carries
        // over.
        c.setUp(w);
        Written out;
        EXPECT_FALSE(out.write(w));
    }
    FramesetWriter w;
    // Framesets must come in order of position: an equal position is accepted, a smaller one
    // refused.
    ASSERT_TRUE(w.addFrameset(rows({leaf(FRAME_UNIT_SHARE, 1, 0)}), 10));
    EXPECT_TRUE(w.addFrameset(rows({leaf(FRAME_UNIT_SHARE, 1, 0)}), 10));
    EXPECT_FALSE(w.addFrameset(rows({leaf(FRAME_UNIT_SHARE, 1, 0)}), 9));
    FrameNode n;
    // The node has no children yet, so 0 is the only index that can be inserted at.
    EXPECT_FALSE(n.addChild(leaf(0, 0, 0), 1));
    EXPECT_TRUE(n.addChild(leaf(0, 0, 7), 0));
    // Inserting at 0 moves the earlier child back, so section 8 ends up before section 7.
    EXPECT_TRUE(n.addChild(leaf(0, 0, 8), 0));
    EXPECT_EQ(n.children[0].frameId, 8);
}

TEST(FramesetWriter, TheSectionTableIsSplitBelowTheRecordLimit)
{
    // 7748 entries fit one record; 15496 need two even though 8 x 15496 is
    // less than twice the limit.
    const struct {
        // 7748 entries take 12 + 8 x 7748 = 61996 bytes. The entries are shared out evenly,
        // rounded up, instead of filling each record to the limit: 15497 over 3 records gives
        // 5166, 5166 and 5165.
        uint32_t sections, records, perRecord;
    } cases[] = {{7748, 1, 7748}, {7749, 2, 3875}, {15496, 2, 7748}, {15497, 3, 5166}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sections);
        FramesetWriter w;
        w.setFrameTextLength(10);
        w.setTotalTextLength(10);
        for (uint32_t i = 0; i < c.sections; ++i)
            ASSERT_TRUE(w.setSection(i, i == 0 ? 0 : 5, 10));
        Written out;
        ASSERT_TRUE(out.write(w));
        EXPECT_EQ(out.numbers.sectionTableCount, c.records);
        EXPECT_EQ(out.numbers.sectionCount, c.sections);
        uint32_t total = 0;
        for (uint16_t r = 1; r <= c.records; ++r) {
            const std::string rec = out.record(r);
            EXPECT_LE(rec.size(), FramesetWriter::RECORD_LIMIT);
            // The entry count stands behind the tag and the offset word.
            const uint32_t n = foundation::readU32BE(reinterpret_cast<const uint8_t*>(rec.data() + 8));
            // The last record holds whatever remains, so it is checked only through the total.
            if (r < c.records) {
                EXPECT_EQ(n, c.perRecord);
            }
            total += n;
        }
        EXPECT_EQ(total, c.sections);
    }
}

// A version-4 book around frame records, as the page writer makes it.
std::string frameBook(const std::string& path, const std::string& text, FramesetWriter& w, uint32_t framedLength)
{
    // The result is an empty string on success and a short reason otherwise, so that the caller's
    // ASSERT_EQ prints what went wrong.
    std::unique_ptr<foundation::PalmDatabase> db(
        foundation::openPalmDatabase(path.c_str(), 23, foundation::pdbTag("ZEVO"), foundation::pdbTag("BOOK")));
    // Slot 0 is kept for the header, so the text starts at record 1; 30000 characters make 8 text
    // records.
    std::vector<std::string> records(1);
    for (size_t at = 0; at < text.size(); at += 4096)
        records.push_back(text.substr(at, 4096));
    // A reference into the vector: nothing may be added to records from here on, or it would
    // dangle.
    std::string& r0 = records[0];
    r0.assign(224, '\0');
    auto put = [&](size_t at, uint32_t v) { foundation::writeU32BE(reinterpret_cast<uint8_t*>(r0.data() + at), v); };
    put(0, 0x00010000);
    put(4, framedLength);
    // Number of text records in the high half, their size in the low half: 8 records give
    // 0x00081000.
    put(8, uint32_t(records.size() - 1) << 16 | 4096);
    r0.replace(16, 4, "ZEVO");
    put(20, 208);
    put(24, 769);
    put(28, 1252);
    put(36, 4);
    for (size_t at = 40; at <= 76; at += 4)
        put(at, ~0u);
    put(164, ~0u);
    put(168, ~0u);
    for (const std::string& r : records) {
        // Index 0xFFFF appends, so record numbers follow the order of the vector.
        foundation::PDBRecord* h = db->insertRecord(0xFFFF, uint32_t(r.size()));
        h->write(0, r.data(), uint32_t(r.size()));
        db->releaseRecord(h, false);
    }
    FrameRecordNumbers n;
    if (!w.write(*db, uint32_t(records.size()), n))
        return "write failed";
    // The header is written a second time because the frame record numbers are known only after
    // the writer has run.
    foundation::PDBRecord* h = db->lockRecord(0);
    // The order decides the offsets: 192 gets the first section table, 196 the section count, and
    // so on up to 212.
    const uint32_t fields[] = {n.firstSectionTable, n.sectionCount, n.firstFrameMap,
                               n.frameMapCount,     n.firstFrameset, n.framesetCount};
    for (size_t i = 0; i < 6; ++i)
        put(192 + 4 * i, fields[i]);
    h->write(0, r0.data(), 224);
    db->releaseRecord(h, false);
    // release() gives up ownership, so the database isn't closed a second time on return and a
    // failed close can be reported.
    return foundation::closePalmDatabase(db.release()) ? "" : "close failed";
}

TEST(FramesetWriter, ManyFramesetsOverSeveralRecordsAreFoundByTheEngine)
{
    // 3000 framesets, each its own map (its left frame shows its own
    // section), named frames: several FLIS and FCIS records.
    const uint32_t count = 3000, step = 10, framed = count * step;
    FramesetWriter w;
    w.setFrameTextLength(framed);
    w.setTotalTextLength(framed);
    ASSERT_TRUE(w.setSection(0, 0, framed));
    // Section i covers the ten characters of frameset i - 1: section 1 is 0-10, section 3000 is
    // 29990-30000.
    for (uint32_t i = 1; i <= count; ++i)
        ASSERT_TRUE(w.setSection(i, (i - 1) * step, i * step));
    for (uint32_t i = 0; i < count; ++i) {
        FrameNode inner = rows({leaf(FRAME_UNIT_SHARE, 1, 0, "main")});
        FrameNode root = rows({leaf(FRAME_UNIT_PERCENT, 20, int32_t(i + 1), "left" + std::to_string(i)), inner});
        // rows() sets orientation 0, so the root is changed afterwards; the inner group keeps 0.
        root.orientation = 1;
        ASSERT_TRUE(w.addFrameset(root, i * step));
    }
    platformtest::TempRoot root;
    const std::string path = root / "many.pdb";
    ASSERT_EQ(frameBook(path, std::string(framed, 'x'), w, framed), "");

    // Opened again from the file, so the engine sees only what was really stored. It is declared
    // before the book, which therefore is destroyed first.
    std::unique_ptr<foundation::PalmDatabase> db(foundation::openPalmDatabase(
        path.c_str(), foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING, 0, 0));
    ASSERT_NE(db, nullptr);
    engine::Book book;
    ASSERT_EQ(book.open(db.get(), false, nullptr, 1252, 1252), 0);
    EXPECT_GT(book.frameMapRecordCount(), 1u);
    for (uint16_t r = 0; r < db->recordCount(); ++r) {
        uint32_t size = 0;
        ASSERT_TRUE(db->recordSize(r, &size));
        EXPECT_LE(size, FramesetWriter::RECORD_LIMIT) << r;
    }
    EXPECT_GT(db->recordCount(), 2u + 1 + 2 + 2);

    // 7 is below the step of 10, so no frameset is skipped, and shares no factor with it, so the
    // probes fall on every offset within a frameset.
    for (uint32_t p = 0; p <= framed; p += 7) {
        SCOPED_TRACE(p);
        // Position 14 belongs to frameset 1, which shows section 2 and is named "left1". The
        // minimum would keep a position at the very end of the text in the last frameset.
        const uint32_t expected = std::min(p / step, count - 1);
        engine::FramesetIterator it;
        ASSERT_TRUE(book.frameLayoutAt(p, it, nullptr, -1));
        ASSERT_TRUE(it.enterChildren());
        EXPECT_EQ(it.frameId(), expected + 1);
        foundation::ByteString name;
        ASSERT_TRUE(it.frameName(name));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data()), name.length()),
                  "left" + std::to_string(expected));
        // The order of the moves matters: from the left leaf on to its sibling group, then down
        // into that group to reach "main".
        ASSERT_TRUE(it.next());
        ASSERT_TRUE(it.enterChildren());
        EXPECT_EQ(it.frameId(), 0u);
        ASSERT_TRUE(it.frameName(name));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data()), name.length()), "main");
    }
}

} // namespace
} // namespace reader
