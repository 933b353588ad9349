// Speed of the library page over 1000 generated books below "My eBooks":
// the disk search (walk and header reads), the sort, the page written as a
// book and opened again, against a straight folder walk that reads the
// first 78 bytes (the database header and record count) of every file, both
// measured in the same run.
#include "foundation/text/CodePage.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/files/SpecialFolders.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"
#include "reader/app/pages/InternalPages.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/Location.h"

#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int BOOKS = 1000;

foundation::String ansi(const std::string& text)
{
    foundation::String s;
    s.assign(text.data(), uint32_t(text.size()), foundation::CODE_PAGE_1252);
    s.selectAll();
    return s;
}

// Overwrites bytes in place with the highest first and does not grow r, which must already reach
// at + bytes. For v = 4096 and bytes = 2 the shifts are 8 and 0, giving 10 00 in hexadecimal.
void putBE(std::string& r, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        r[at + size_t(i)] = char(v >> (8 * (bytes - 1 - i)));
}

// Makes a database of two records, a 224-byte header and then the whole text. False means that
// opening, adding a record or closing failed; on the early exits the unique_ptr still disposes of
// the database.
bool writeBook(const std::string& path, const std::string& name, const std::string& text)
{
    std::unique_ptr<foundation::PalmDatabase> db(
        foundation::openPalmDatabase(path.c_str(), 23, foundation::pdbTag("ZEVO"), foundation::pdbTag("BOOK")));
    if (!db)
        return false;
    db->setName(name.c_str());
    std::string r0(224, '\0');
    putBE(r0, 0, 1, 2);
    putBE(r0, 4, uint32_t(text.size()), 4);
    putBE(r0, 8, 1, 2);
    putBE(r0, 10, 4096, 2);
    std::memcpy(&r0[16], "ZEVO", 4);
    // The block that begins at offset 16 states its own length: 16 + 208 = 224, the size of r0.
    // Changing one of these numbers means changing the other.
    putBE(r0, 20, 208, 4);
    putBE(r0, 24, 1, 4);
    putBE(r0, 28, 1252, 4);
    putBE(r0, 36, 2, 4);
    // The cast gives both pointers the same type, without which the braced list would not compile.
    for (const std::string* r : {static_cast<const std::string*>(&r0), &text}) {
        foundation::PDBRecord* h = db->insertRecord(0xFFFF, uint32_t(r->size()));
        if (!h)
            return false;
        h->write(0, r->data(), uint32_t(r->size()));
        db->releaseRecord(h, false);
    }
    // release() hands the database over to the closing call, so the unique_ptr does not delete it
    // a second time.
    return foundation::closePalmDatabase(db.release());
}

// A root with "My eBooks" holding the books in ten folders, made once.
struct Shelf {
    std::string root;
    std::string books;
    bool ok = false;

    Shelf()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/inkvale-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        root = pattern;
        // Set before the folder is looked up, so that the books land below the temporary root and
        // not in a real library.
        setenv("INKVALE_ROOT", root.c_str(), 1);
        foundation::String folder;
        if (!foundation::getMyEBooksFolder(folder))
            return;
        books = std::string(reinterpret_cast<const char*>(folder.data()), folder.byteLength());
        uint32_t seed = 7;
        for (int i = 0; i < BOOKS; ++i) {
            const std::string dir = books + "/shelf" + std::to_string(i % 10);
            std::filesystem::create_directories(dir);
            // A fixed seed and unsigned wrap-around give the same titles on each run, in scattered
            // order so that the sort has work to do. The first step from 7 gives 3429651764, and
            // dropping the low 8 bits makes "Book 13397077".
            seed = seed * 1103515245u + 12345u;
            const std::string name = "Book " + std::to_string(seed >> 8);
            if (!writeBook(dir + "/book" + std::to_string(i) + ".prc", name, "<p>" + std::string(2000, 'x')))
                return;
        }
        // Reached only when all the books are written; an early return leaves ok false and the
        // benchmark reports an error instead of timing a partial shelf.
        ok = true;
    }
    ~Shelf()
    {
        std::error_code ec;
        // root stays empty when mkdtemp failed, and then there is nothing to remove. A half-filled
        // shelf is removed too.
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }
};

Shelf& shelf()
{
    // Built on first use and shared by later calls, since the benchmark library may call the
    // function several times while it settles on an iteration count.
    static Shelf s;
    return s;
}

// The yardstick: every file below the folder opened and its header read.
size_t straightWalk(const std::string& folder)
{
    size_t files = 0;
    char header[78];
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        if (FILE* f = std::fopen(entry.path().c_str(), "rb")) {
            // Adds 1 when all 78 bytes were read and 0 otherwise, so a shorter file is opened but
            // not counted.
            files += std::fread(header, 1, sizeof header, f) == sizeof header;
            std::fclose(f);
        }
    }
    return files;
}

void BM_LibraryPage(benchmark::State& state)
{
    Shelf& s = shelf();
    if (!s.ok) {
        state.SkipWithError("the books were not made");
        return;
    }
    // files and global are declared before library, which is given their addresses, so they are
    // destroyed after it.
    foundation::AppFiles files(ansi(INKVALE_BIN_DIR));
    foundation::GlobalStore global;
    global.openIn(files, false);
    engine::DocumentLibrary library;
    library.attach(nullptr, &files, &global, nullptr);
    reader::installInternalPages(library);
    // Opens the page through the library and tells whether it came back with an index of exactly
    // BOOKS titles. The reference is dropped on return, so each call asks for the page anew.
    const auto openPage = [&] {
        engine::Location location;
        location.parse(foundation::ByteString::fromCString("oeb:library?cat=KTQ_book_"), nullptr);
        foundation::RefPtr<engine::LibraryDocument> page = library.find(location, nullptr);
        benchmark::DoNotOptimize(page.get());
        return page.get() != nullptr && library.storedTitleIndex().count() == BOOKS;
    };
    // One untimed opening checks the result first, so that a page with missing books is not timed
    // as a fast one.
    if (!openPage()) {
        state.SkipWithError("the library page did not open with every book");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        openPage();
    // The loop's time is divided by its iterations to get seconds per opening, the same unit as
    // the walk below: 30 ms against a walk of 10 ms would report 3.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    const double walk = benchtiming::secondsPerRun([&] { benchmark::DoNotOptimize(straightWalk(s.books)); }, 20);
    state.counters["books"] = BOOKS;
    state.counters["ratio_to_header_walk"] = seconds / walk;
}
BENCHMARK(BM_LibraryPage)->Unit(benchmark::kMillisecond);

} // namespace
