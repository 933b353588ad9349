// Books written by PrcWriter: the whole file against an image laid out here
// from the format's table, the same file through the database dump tool and
// the reader's engine, and failed writes that must leave the old book whole.
#include "feedloom/pipeline/PrcWriter.h"

#include "support/OutsideTools.h"

#include "foundation/core/Endian.h"
#include "foundation/files/FileSystem.h"
#include "foundation/palm/PalmDatabase.h"
#include "platform/system/Time.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/Book.h"
#include "reader/engine/tests/support/BookFixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

namespace feedloom {
namespace {

using Bytes = std::vector<uint8_t>;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string html(size_t size, uint32_t seed)
{
    // A fixed seed gives the same text in every run; the high bytes and CR LF pairs among the
    // words make the encoder use more than copies and plain letters.
    std::mt19937 random(seed);
    const char* words[] = {"<p>", "news ", "of ", "the ", "day</p>\r\n", "\xE9t\xE9 ", "and ", "more "};
    std::string t;
    while (t.size() < size)
        t += words[random() % 8];
    t.resize(size);
    return t;
}

// One book to write and to predict: writeBook feeds these values to the writer and expectedImage
// computes the file they must give. Pictures are a mere count, as the tests offer a file that does
// not exist for each.
struct BookCase {
    const char* name;
    size_t sourceSize;
    bool compress;
    std::string title;
    int pictures;
    std::vector<std::string> audio; // contents of the audio files
};

// The file as the format's table lays it out, built independently of the
// writer; the random unique id of record 0 is taken from the written file.
std::string expectedImage(const BookCase& c, const std::string& source, uint32_t uniqueId)
{
    // Rounds up, so 4096 bytes give one record, 4097 give two and an empty source gives none. The
    // other count, n, adds pictures and audio but leaves out record 0.
    const uint32_t T = uint32_t((source.size() + 4095) / 4096);
    const uint32_t n = T + uint32_t(c.pictures) + uint32_t(c.audio.size());
    std::vector<Bytes> records;
    for (uint32_t k = 0; k < T; ++k) {
        RecordBuffer r;
        // The last record takes what is left: 4097 bytes make one record of 4096 and one of a
        // single byte.
        r.assign(source.data() + k * 4096, uint32_t(std::min<size_t>(4096, source.size() - k * 4096)));
        if (c.compress)
            palmDocCompress(r);
        records.push_back(r.bytes);
    }
    // A picture that could not be converted still has its place in the record list, with no bytes.
    for (int i = 0; i < c.pictures; ++i)
        records.push_back({});
    for (const auto& a : c.audio)
        records.push_back(Bytes(a.begin(), a.end()));

    // Header, one 8-byte entry for each of the n + 1 records, and two zero bytes before the data.
    Bytes f(78 + 8 * (n + 1) + 2, 0);
    // At most 31 characters of the title are kept; the zero-filled buffer supplies the NUL that
    // ends the 32-byte name.
    std::memcpy(f.data(), c.title.data(), std::min<size_t>(31, c.title.size()));
    // The same fixed bytes stand in both the creation and the modification date, so the file does
    // not depend on the clock.
    const uint8_t date[4] = {0x06, 0xD1, 0x44, 0xAE};
    std::memcpy(&f[36], date, 4);
    std::memcpy(&f[40], date, 4);
    std::memcpy(&f[60], "BOOKZEVO", 8);
    foundation::writeU16BE(&f[76], uint16_t(n + 1));
    // Equals the size of the buffer above: with n = 1 it is 8 * 2 + 80 = 96, where record 0
    // begins.
    uint32_t offset = 8 * (n + 1) + 80;
    for (uint32_t i = 0; i <= n; ++i) {
        foundation::writeU32BE(&f[78 + 8 * i], offset);
        f[78 + 8 * i + 4] = 0x40;
        // The three bytes after the attribute byte 0x40 form the record's id, 0x6F8000 plus its
        // index. Record 0 has 7307264 in decimal, the number looked for in the dump.
        f[78 + 8 * i + 5] = 0x6F;
        f[78 + 8 * i + 6] = uint8_t((0x8000 + i) >> 8);
        f[78 + 8 * i + 7] = uint8_t(0x8000 + i);
        // Record 0 has a fixed 424 bytes and is not in the vector, so entry i describes records[i
        // - 1].
        offset += i == 0 ? 424 : uint32_t(records[i - 1].size());
    }
    Bytes r0(424, 0);
    // Low byte of a big-endian 16-bit field: 2 for PalmDOC compression, 1 for none.
    r0[1] = c.compress ? 2 : 1;
    // The length is that of the text before compression, and the count beside it covers the text
    // records alone, without pictures and audio.
    foundation::writeU32BE(&r0[4], uint32_t(source.size()));
    foundation::writeU16BE(&r0[8], uint16_t(T));
    foundation::writeU16BE(&r0[10], 4096);
    std::memcpy(&r0[16], "ZEVO", 4);
    foundation::writeU32BE(&r0[20], 208);
    foundation::writeU32BE(&r0[24], 518);
    foundation::writeU32BE(&r0[28], 1252);
    foundation::writeU32BE(&r0[32], uniqueId);
    foundation::writeU32BE(&r0[36], 2);
    // Fills bytes 224 to 422; the last byte of the record, 423, stays zero.
    std::memset(&r0[224], 0x0E, 199);
    f.insert(f.end(), r0.begin(), r0.end());
    for (const auto& r : records)
        f.insert(f.end(), r.begin(), r.end());
    return std::string(f.begin(), f.end());
}

// Writes the book of a case; the answer of close().
bool writeBook(PrcWriter& w, const BookCase& c, const std::string& sourcePath, const std::string& target,
               const std::vector<std::string>& audioPaths)
{
    // Paths, title and compression are set before open(), which also has to be told how many
    // records will follow the text.
    w.setSourcePath(sourcePath.c_str());
    w.setTargetPath(target.c_str());
    w.setTitle(c.title.c_str());
    w.setCompression(c.compress ? 1 : 0);
    if (!w.open(uint32_t(c.pictures) + uint32_t(audioPaths.size()), BOOK_TYPE_HTML, 1252))
        return false;
    // The call writes one record and answers false when no text is left, or when writing fails;
    // the latter shows in close().
    while (w.writeNextTextRecord()) {
    }
    // Pictures go before audio, the order in which expectedImage lays them out. Their answers are
    // ignored, so that close() alone decides.
    for (int i = 0; i < c.pictures; ++i)
        w.writeImage("missing.gif");
    for (const auto& a : audioPaths)
        w.writeAudio(a.c_str());
    return w.close();
}

std::string runPdbdump(const std::string& path)
{
    // Error output is merged in, so a complaint from the tool appears in the text that the checks
    // print.
    return feedloomtest::capture(std::string(INKVALE_TOOLS_DIR) + "/pdbdump '" + path + "' 2>&1");
}

TEST(PrcWriter, WritesTheBookFileByteForByte)
{
    // The sizes sit on the edges of the layout: no text record at all, exactly one, and one byte
    // into a second. The long title goes beyond the 31 characters that are kept.
    const BookCase cases[] = {
        {"empty source", 0, true, "Empty", 0, {}},
        {"one whole record", 4096, true, "Daily News", 0, {}},
        {"one byte more", 4097, true, "Daily News", 0, {}},
        {"forty-character title", 5000, true, "A title of forty characters, quite long", 0, {}},
        {"compression off", 9000, false, "Plain", 0, {}},
        {"two pictures not converted", 6000, true, "Pictures", 2, {}},
        {"an audio file", 100, true, "Sound", 0, {"RIFF\x01\x02 audio bytes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platformtest::TempRoot root;
        const std::string source = html(c.sourceSize, uint32_t(c.sourceSize));
        writeFile(root / "book.html", source);
        std::vector<std::string> audioPaths;
        for (size_t i = 0; i < c.audio.size(); ++i) {
            audioPaths.push_back(root / ("sound" + std::to_string(i) + ".wav"));
            writeFile(audioPaths.back(), c.audio[i]);
        }
        std::vector<std::pair<uint32_t, uint32_t>> progress;
        PrcWriter w;
        w.setProgress([&](uint32_t record, uint32_t count) { progress.push_back({record, count}); });
        ASSERT_TRUE(writeBook(w, c, root / "book.html", root / "book.prc", audioPaths)) << w.message();

        const std::string file = readFile(root / "book.prc");
        const uint32_t n = w.recordCount();
        // Ensures that the file reaches the end of record 0 before its id is read from the raw
        // bytes below.
        ASSERT_GE(file.size(), 8 * (n + 1) + 80 + 424u);
        // The random id lies 32 bytes into record 0: with n = 1 that is 96 + 32 = 128. It is the
        // one value that cannot be predicted, so it is copied into the expected image.
        const uint32_t uniqueId = foundation::readU32BE(reinterpret_cast<const uint8_t*>(file.data()) + 8 * (n + 1) + 80 + 32);
        EXPECT_EQ(file, expectedImage(c, source, uniqueId));
        // Every record after record 0 reported, audio records aside.
        EXPECT_EQ(progress.size(), n - c.audio.size());
        // Reports count from 1, and the total passed with each is n, which includes the audio
        // records that are not reported themselves.
        for (size_t i = 0; i < progress.size(); ++i)
            EXPECT_EQ(progress[i], std::make_pair(uint32_t(i + 1), n));

        const std::string dump = runPdbdump(root / "book.prc");
        EXPECT_NE(dump.find("records " + std::to_string(n + 1) + "\n"), std::string::npos) << dump;
        // Index, size, attributes and unique id of record 0 as the tool prints them; 7307264 is
        // 0x6F8000.
        EXPECT_NE(dump.find("     0      424  0x40  7307264"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("broken"), std::string::npos) << dump;

        engine::Book book;
        ASSERT_EQ(book.open(engine::testing::openDatabase(root / "book.prc", engine::testing::Access::Mapped), true,
                            nullptr, 1252, 1252),
                  engine::BOOK_OK);
        EXPECT_EQ(book.textLength(), source.size());
        // Reading through the engine checks the compressed records by content, independently of
        // the image built above.
        EXPECT_EQ(engine::testing::readText(book), source);
        EXPECT_EQ(book.textRecordCount(), w.textRecordCount());
    }
}

TEST(PrcWriter, UniqueIdsDifferBetweenBooks)
{
    platformtest::TempRoot root;
    writeFile(root / "s.html", "x");
    std::set<uint32_t> ids;
    for (int i = 0; i < 4; ++i) {
        PrcWriter w;
        BookCase c{"", 1, true, "T", 0, {}};
        ASSERT_TRUE(writeBook(w, c, root / "s.html", root / "b.prc", {}));
        const std::string file = readFile(root / "b.prc");
        // One text record makes two entries, so record 0 starts at 16 + 80 = 96 and the id lies 32
        // bytes further on.
        ids.insert(foundation::readU32BE(reinterpret_cast<const uint8_t*>(file.data()) + 16 + 80 + 32));
    }
    // A set drops duplicates, so four entries mean four different ids.
    EXPECT_EQ(ids.size(), 4u);
}

TEST(PrcWriter, OpeningFailuresLeaveTheirMessage)
{
    platformtest::TempRoot root;
    PrcWriter w;
    const std::string missing = root / "missing.html";
    w.setSourcePath(missing.c_str());
    w.setTargetPath((root / "b.prc").c_str());
    EXPECT_FALSE(w.open(0, BOOK_TYPE_HTML, 1252));
    EXPECT_EQ(std::string(w.message()), "Unable to open the source file : " + missing);

    writeFile(root / "s.html", "text");
    // The source is good this time, so the failure can only come from the target, whose folder
    // does not exist. The same writer is used again after its first failure, and its message must
    // be the new one.
    const std::string badTarget = root / "no-such-folder/b.prc";
    w.setSourcePath((root / "s.html").c_str());
    w.setTargetPath(badTarget.c_str());
    EXPECT_FALSE(w.open(0, BOOK_TYPE_HTML, 1252));
    EXPECT_EQ(std::string(w.message()), "Unable to create the PRC target  file : " + badTarget);
}

TEST(PrcWriter, AMissingAudioFileLeavesAnEmptyRecord)
{
    platformtest::TempRoot root;
    writeFile(root / "s.html", "text");
    PrcWriter w;
    BookCase c{"", 4, true, "T", 0, {}};
    w.setSourcePath((root / "s.html").c_str());
    w.setTargetPath((root / "b.prc").c_str());
    // Announces one record after the text; close() depends on that record being written.
    ASSERT_TRUE(w.open(1, BOOK_TYPE_HTML, 1252));
    while (w.writeNextTextRecord()) {
    }
    const std::string missing = root / "gone.wav";
    // Success with a message: the missing file costs the book its sound, but an empty record takes
    // the place, so the count still holds and close() succeeds.
    EXPECT_TRUE(w.writeAudio(missing.c_str()));
    EXPECT_EQ(std::string(w.message()), "Unable to open the audio file : " + missing);
    ASSERT_TRUE(w.close());
    std::unique_ptr<foundation::PalmDatabase> db(foundation::openPalmDatabase((root / "b.prc").c_str(), 41, 0, 0));
    ASSERT_TRUE(db);
    // Starts at 1 so that the 0 expected below must have come from the call.
    uint32_t size = 1;
    // Record 0 is the header, 1 the text and 2 the audio.
    ASSERT_TRUE(db->recordSize(2, &size));
    EXPECT_EQ(size, 0u);
}

// A failure to write leaves the old book as it was and no file beside it.
TEST(PrcWriter, AFailedWriteKeepsTheOldBook)
{
    struct Failure {
        const char* name;
        std::function<bool(const std::string& folder, const std::string& target)> prepare; // false: skip
        std::function<void()> undo;
    };
    // Saved before any case runs; the full-disk case lowers the limit from this copy and its undo
    // puts it back.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // In the first case the folder stays writable, so renaming a new file over the read-only book
    // would work; the writer is expected to refuse all the same. The second case takes away the
    // right to create files in the folder, and the third lets the write fail partway.
    const Failure failures[] = {
        {"read-only book file",
         [](const std::string&, const std::string& target) { return chmod(target.c_str(), 0444) == 0; }, [] {}},
        {"read-only folder",
         [](const std::string& folder, const std::string&) {
             chmod(folder.c_str(), 0555);
             // Whoever may write there anyway (root) cannot show this.
             return access(folder.c_str(), W_OK) != 0;
         },
         [] {}},
        {"full disk",
         [&old](const std::string&, const std::string&) {
             // Going over the file size limit raises SIGXFSZ, which ends the process by default;
             // when it is ignored, the write fails with an error instead.
             signal(SIGXFSZ, SIG_IGN);
             struct rlimit small = old;
             // Lowers the soft limit alone. The hard limit stays, so undo may raise the soft one
             // again without special rights.
             small.rlim_cur = 20000;
             return setrlimit(RLIMIT_FSIZE, &small) == 0;
         },
         [&old] {
             setrlimit(RLIMIT_FSIZE, &old);
             signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        platformtest::TempRoot root;
        const std::string folder = root / "books";
        std::filesystem::create_directory(folder);
        const std::string target = folder + "/book.prc";
        const std::string oldBook = "the old book, whole";
        writeFile(target, oldBook);
        // Random bytes do not compress: the book is larger than the limit.
        std::mt19937 random(3);
        std::string source(60000, '\0');
        for (auto& ch : source)
            ch = char(random());
        // Written before prepare() runs: with the 20000-byte limit in force, this 60000-byte file
        // could not be written.
        writeFile(root / "s.html", source);
        // A failure that cannot be brought about here is skipped, but the limit and the folder's
        // mode are put back first.
        if (!f.prepare(folder, target)) {
            f.undo();
            chmod(folder.c_str(), 0755);
            continue;
        }
        PrcWriter w;
        BookCase c{"", source.size(), true, "T", 1, {}};
        const bool written = writeBook(w, c, root / "s.html", target, {});
        // Limit, signal and folder mode are restored before any check, so the checks and the
        // removal of the temporary folder run under normal conditions.
        f.undo();
        chmod(folder.c_str(), 0755);
        EXPECT_FALSE(written);
        EXPECT_NE(std::string(w.message()), "");
        EXPECT_EQ(readFile(target), oldBook);
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            (void)e;
            ++entries;
        }
        // The book is the one entry allowed; a second would be a partly written file left behind.
        EXPECT_EQ(entries, 1u);
    }
}

// A writer given up before its last record never replaces the book.
TEST(PrcWriter, AnUnfinishedBookIsNotPutInPlace)
{
    platformtest::TempRoot root;
    writeFile(root / "s.html", html(9000, 1));
    writeFile(root / "b.prc", "old");
    {
        PrcWriter w;
        w.setSourcePath((root / "s.html").c_str());
        w.setTargetPath((root / "b.prc").c_str());
        // Announces a picture that is never written. The text alone needs three records, and the
        // writer goes out of scope after one of them, without close().
        ASSERT_TRUE(w.open(1, BOOK_TYPE_HTML, 1252));
        EXPECT_TRUE(w.writeNextTextRecord());
    }
    EXPECT_EQ(readFile(root / "b.prc"), "old");
    // This second writer gets through all its text and does call close(), so what it lacks is the
    // announced picture alone.
    PrcWriter w;
    w.setSourcePath((root / "s.html").c_str());
    w.setTargetPath((root / "b.prc").c_str());
    ASSERT_TRUE(w.open(1, BOOK_TYPE_HTML, 1252));
    while (w.writeNextTextRecord()) {
    }
    EXPECT_FALSE(w.close()); // the picture record never came
    EXPECT_EQ(readFile(root / "b.prc"), "old");
}

TEST(PrcWriter, UniqueIdsDifferBetweenWritersStartedInTheSameSecond)
{
    // Each thread (as each process) starts its own generator: seeded from
    // the clock, two of them in the same second gave two books one id.
    platformtest::TempRoot root;
    writeFile(root / "s.html", "x");
    // Freezes the clock, so both writers start at the same moment on every run and not just by
    // chance.
    platform::setTestClock(0x01D9000000000000ull);
    uint32_t ids[2] = {};
    for (int k = 0; k < 2; ++k) {
        // Joined at once, so the two threads run one after the other: ids needs no lock, and each
        // thread still starts with fresh thread-local state.
        std::thread([&, k] {
            PrcWriter w;
            BookCase c{"", 1, true, "T", 0, {}};
            const std::string target = root / ("b" + std::to_string(k) + ".prc");
            // The string returned by readFile lives until the end of the whole expression, so the
            // pointer into it is still valid when the id is read.
            if (writeBook(w, c, root / "s.html", target, {}))
                ids[k] = foundation::readU32BE(reinterpret_cast<const uint8_t*>(readFile(target).data()) + 16 + 80 + 32);
        }).join();
    }
    // Comes before the checks, since a fatal one would leave the test and keep the clock frozen
    // for the tests that follow.
    platform::clearTestClock();
    ASSERT_NE(ids[0], 0u);
    EXPECT_NE(ids[0], ids[1]);
}

// A PalmDOC source: record 0 (compression 1) and two text records at the
// offsets given; 0 puts a record where the layout would.
std::string palmDocSource(uint32_t offset1, uint32_t offset2)
{
    // Header, three entries and two filler bytes: 78 + 24 + 2 = 104, the offset of record 0.
    const uint32_t first = 78 + 3 * 8 + 2;
    std::string f(first, '\0');
    std::memcpy(&f[0], "story", 5);
    std::memcpy(&f[60], "TEXtREAd", 8);
    foundation::writeU16BE(reinterpret_cast<uint8_t*>(&f[76]), 3);
    // By default the records start at 104, 120 and 125, and the file ends at 130. Only the offsets
    // in the list change with the arguments; the data stays where it is.
    const uint32_t offsets[3] = {first, offset1 ? offset1 : first + 16, offset2 ? offset2 : first + 16 + 5};
    for (int i = 0; i < 3; ++i)
        foundation::writeU32BE(reinterpret_cast<uint8_t*>(&f[78 + 8 * i]), offsets[i]);
    std::string record0(16, '\0');
    record0[1] = 1;
    return f + record0 + "Hello" + "World";
}

TEST(PrcWriter, AnUnreadableSourceRecordFailsTheImport)
{
    platformtest::TempRoot root;
    // Same sum as in palmDocSource, so that the cases can give their offsets relative to record 0.
    const uint32_t first = 78 + 3 * 8 + 2;
    struct Case {
        const char* name;
        // Reversed, record 1 starts at 125 and the next one at 120, so its length would be
        // negative. Past the end, record 2 starts at 1104 in a file of 130 bytes.
        uint32_t offset1, offset2;
        bool readable;
    } cases[] = {
        {"in order", 0, 0, true},
        {"reversed offsets", first + 16 + 5, first + 16, false},
        {"past the end", first + 16, first + 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root / "source.pdb";
        writeFile(path, palmDocSource(c.offset1, c.offset2));
        PrcWriter w;
        w.setSourcePath(path.c_str());
        // Opening succeeds for the bad offsets too; they come to light when the records are read.
        ASSERT_TRUE(w.openPalmDoc()) << w.message();
        EXPECT_EQ(w.recordCount(), 2u);
        RecordBuffer r;
        // Indexes count text records from 0, so index 0 is record 1 of the database.
        const bool first = w.readPalmDocRecord(r, 0);
        // Not tried once the first read has failed. Either read may be the one that fails, as the
        // check looks at both together.
        const bool second = first && w.readPalmDocRecord(r, 1);
        EXPECT_EQ(first && second, c.readable);
        EXPECT_EQ(w.hasFailed(), !c.readable);
        if (c.readable) {
            EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "World");
            // Asking beyond the last record also answers false, so hasFailed() is what tells the
            // end of the text from a broken source.
            EXPECT_FALSE(w.readPalmDocRecord(r, 2));
            EXPECT_FALSE(w.hasFailed()) << "the end is not a failure";
            EXPECT_STREQ(w.message(), "");
        } else {
            EXPECT_EQ(std::string(w.message()),
                      "Error: unable to import the PRC File: " + path + ", not a valid DOC format");
        }
    }
}

TEST(PrcWriter, AnAudioFileThatCannotBeReadWholeFailsTheBook)
{
    // A kernel setting lists 4096 bytes and reads far fewer, as a file that
    // shrank after it was listed; a folder cannot be read at all.
    platformtest::TempRoot root;
    std::filesystem::create_directory(root / "folder");
    const std::string audios[] = {"/sys/kernel/mm/transparent_hugepage/enabled", root / "folder"};
    int tried = 0;
    for (const std::string& audio : audios) {
        SCOPED_TRACE(audio);
        uint32_t listed = 0;
        // Passes over an entry that does not exist on this system or has no size listed, since an
        // empty file would not show a short read.
        if (!foundation::getFileSize(audio.c_str(), listed) || listed == 0)
            continue;
        ++tried;
        writeFile(root / "s.html", "text");
        writeFile(root / "b.prc", "old");
        PrcWriter w;
        w.setSourcePath((root / "s.html").c_str());
        w.setTargetPath((root / "b.prc").c_str());
        ASSERT_TRUE(w.open(1, BOOK_TYPE_HTML, 1252));
        while (w.writeNextTextRecord()) {
        }
        // Unlike a missing file, which gives an empty record and success, a file that is there but
        // cannot be read whole makes the call fail and close() with it. The message is the same in
        // both cases.
        EXPECT_FALSE(w.writeAudio(audio.c_str()));
        EXPECT_EQ(std::string(w.message()), "Unable to open the audio file : " + audio);
        EXPECT_FALSE(w.close());
        EXPECT_EQ(readFile(root / "b.prc"), "old");
    }
    // Guards against passing without having tested anything, should both entries be skipped.
    EXPECT_GT(tried, 0);
}

TEST(PrcWriter, ReadsAPalmDocBookAsItsSource)
{
    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    platformtest::TempRoot root;
    // 700 lines make about 14,600 bytes, so the text spreads over four records and lines are split
    // between them.
    std::string text;
    for (int i = 0; i < 700; ++i)
        text += "Line " + std::to_string(i) + " of a story.\n";
    writeFile(root / "story.txt", text);
    for (const char* option : {"", "-c "}) {
        SCOPED_TRACE(option);
        const std::string command = std::string("txt2pdbdoc ") + option + "'A Story' '" + (root / "story.txt") +
                                    "' '" + (root / "story.pdb") + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        PrcWriter w;
        w.setSourcePath((root / "story.pdb").c_str());
        ASSERT_TRUE(w.openPalmDoc()) << w.message();
        std::string back;
        RecordBuffer r;
        // Stops at the first false, which is the end of the text or a failed read; the comparison
        // below would show a text cut short.
        for (uint32_t i = 0; w.readPalmDocRecord(r, i); ++i)
            back.append(r.bytes.begin(), r.bytes.end());
        // The buffer still exists from the loop, so the zero length shows that a read past the end
        // leaves it empty.
        EXPECT_FALSE(w.readPalmDocRecord(r, w.recordCount()));
        EXPECT_EQ(r.length(), 0u);
        // The tool's file holds bare LFs, and the records come back with CR before each, so the
        // expected text is converted in the same way.
        std::string crlf;
        for (char ch : text)
            crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(back, crlf);
    }
    // Only the type and creator at byte 60 differ from the book that was just read, so the refusal
    // rests on those eight bytes.
    writeFile(root / "other.pdb", readFile(root / "story.pdb").replace(60, 8, "BOOKZEVO"));
    PrcWriter w;
    w.setSourcePath((root / "other.pdb").c_str());
    EXPECT_FALSE(w.openPalmDoc());
    EXPECT_EQ(std::string(w.message()),
              "Error: unable to import the PRC File: " + (root / "other.pdb") + ", not a valid DOC format");
}

} // namespace
} // namespace feedloom
