// Annotation and global stores opened over damaged files: the first input
// byte picks the store, the rest is the store file. Opening keeps a file
// that is no store as ".bad" and makes a new one; whatever opens is read,
// iterated and edited, and range iteration must agree with a plain scan.
#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/GlobalStore.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace foundation;

namespace {

String ansi(const std::string& p)
{
    String s;
    s.assign(p.data(), uint32_t(p.size()), ansiCodePage());
    return s;
}

void removeKept(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    for (const std::string suffix : {".bad", ".bad2", ".bad3", ".bad4"})
        std::filesystem::remove(path + suffix, ec);
}

void annotations(const std::string& book, const std::string& store)
{
    AnnotationStore s;
    if (s.openOrCreate(ansi(book), "fuzz", 4, false))
        return;
    uint32_t position = 0, page = 0, length = 0, count = 0;
    s.readingState(&position, &page, &length);
    s.category(&count);
    s.listFilter();
    s.bookIdentity();
    // Every annotation that overlaps [40, 90), found both ways.
    std::vector<uint32_t> scanned;
    for (uint32_t i = 0; i < s.recordCount() && i < 2048; ++i) {
        uint32_t n = 0, uid = 0;
        const uint8_t* d = s.recordAt(uint16_t(i), &n, storetag::bkmk());
        if (!d || n < 8 || !s.database()->recordInfo(uint16_t(i), nullptr, &uid))
            continue;
        const uint32_t start = uint32_t(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3];
        const uint32_t end = uint32_t(d[4]) << 24 | d[5] << 16 | d[6] << 8 | d[7];
        if (start < 90 && (start >= 40 || end > 40))
            scanned.push_back(uid);
        s.annotationTitle(uid, &count);
        s.drawing(uid, &length);
    }
    std::vector<uint32_t> iterated;
    AnnotationCursor cursor;
    for (uint32_t u = s.firstAnnotation(40, 90, cursor); u != RECORD_NONE && iterated.size() <= scanned.size();
         u = s.nextAnnotation(cursor))
        iterated.push_back(u);
    if (s.recordCount() < 2048) {
        // A store whose BKMK records are out of order may be walked
        // differently; in order, both must agree.
        bool sorted = true;
        uint32_t previous = 0;
        for (uint32_t i = 0; i < s.recordCount(); ++i) {
            uint32_t n = 0;
            if (const uint8_t* d = s.recordAt(uint16_t(i), &n, storetag::bkmk())) {
                const uint32_t start = uint32_t(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3];
                sorted = sorted && start >= previous;
                previous = start;
            }
        }
        if (sorted)
            fuzzing::check(iterated == scanned);
    }
    const uint32_t u = s.addAnnotation(50, 60, 1, 1, 0, 2);
    s.setAnnotationText(u, u"fuzz", 4);
    s.deleteAllAnnotations();
    s.close();
    (void)store;
}

void global(const std::string& path)
{
    GlobalStore s;
    if (s.open(ansi(path), false))
        return;
    bool a = false, b = false;
    uint32_t h = 0, v = 0, c = 0, n = 0;
    s.pageLayout(&a, &b, &h, &v, &c);
    s.colours(&h, &v, &c, &n, &n);
    s.fontName(&n);
    s.libraryCategory(&n);
    for (uint32_t u = s.firstCategory(), k = 0; u != RECORD_NONE && k < 4096; u = s.nextCategory(), ++k)
        s.categoryName(u, &n);
    s.findCategory(u"x", 1);
    s.addCategory(u"fuzz", 4);
    s.setFontName("Arial", 5);
    s.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size == 0 || size > (1u << 18))
        return 0;
    const std::string& book = fuzzing::scratchPath(".prc");
    const std::string store = book.substr(0, book.size() - 4) + ".ktq";
    removeKept(store);
    {
        std::ofstream out(store, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    if (data[0] & 1)
        global(store);
    else
        annotations(book, store);
    removeKept(store);
    return 0;
}
