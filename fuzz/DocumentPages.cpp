// Documents come through the library by their file name: the input's first
// byte picks the extension (".prc", ".pdb", ".ktg", ".htm", ".html", ".txt",
// ".gif", ".bmp"), the next seven set up the page (see
// fuzz/support/MarkupPages.h) and the rest is the file. With bit 3 of the
// first byte the rest is instead a book built here: a little-endian u16
// mark-up length, the mark-up, then up to four pictures (a u16 length and
// the bytes each), stored as the book's picture records and shown by IMG
// tags after the mark-up. What opens is laid out, paged and painted with
// its pictures as the reader does it, the first eight pages shown with
// their hotspots.
#include "fuzz/support/MarkupPages.h"
#include "fuzz/support/PageHotspotsPaint.h"

#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/tests/support/BookBuilder.h"
#include "reader/engine/tests/support/SilentCallback.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace engine;

constexpr size_t FILE_LIMIT = 32u << 10;
constexpr uint32_t PICTURE_LIMIT = 4;

const char* const EXTENSIONS[8] = {".prc", ".pdb", ".ktg", ".htm", ".html", ".txt", ".gif", ".bmp"};

uint32_t readU16(const uint8_t*& p, const uint8_t* end)
{
    if (end - p < 2) {
        p = end;
        return 0;
    }
    const uint32_t v = p[0] | p[1] << 8;
    p += 2;
    return v;
}

// The book of the built mode's bytes.
testing::Bytes builtBook(const uint8_t* p, const uint8_t* end, bool compressed)
{
    const size_t markupLength = std::min<size_t>(readU16(p, end), size_t(end - p));
    testing::BookSpec spec;
    spec.compression = compressed ? testing::PALMDOC : testing::STORED;
    spec.text.assign(reinterpret_cast<const char*>(p), markupLength);
    p += markupLength;
    std::vector<testing::Bytes> pictures;
    while (p < end && pictures.size() < PICTURE_LIMIT) {
        const size_t n = std::min<size_t>(readU16(p, end), size_t(end - p));
        pictures.emplace_back(p, p + n);
        p += n;
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        char tag[48];
        std::snprintf(tag, sizeof tag, "<p><img recindex=\"%05u\"></p>", unsigned(i + 1));
        spec.text += tag;
    }
    if (spec.text.empty())
        spec.text = " ";
    spec.pictures = uint32_t(pictures.size());
    testing::BuiltBook built = testing::buildBook(spec);
    for (size_t i = 0; i < pictures.size(); ++i)
        built.records[built.firstPicture + i] = pictures[i];
    return testing::rebuildFile(spec, built.records);
}

struct HotspotVisitor final : fuzzing::PageVisitor {
    explicit HotspotVisitor(const fuzzing::PageSetup& setup) : setup(setup) {}
    void visit(LayoutEngine& engine, PageSlot& slot) override
    {
        if (++visits > 8)
            return;
        fuzzing::focusPageHotspots(setup, engine, slot, 8, true);
    }
    const fuzzing::PageSetup& setup;
    int32_t visits = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size < 1 + fuzzing::PAGE_HEADER || size > FILE_LIMIT)
        return 0;
    fuzzing::PageSetup setup;
    if (!fuzzing::readPageSetup(data + 1, fuzzing::PAGE_HEADER, setup))
        return 0;
    const uint8_t* rest = data + 1 + fuzzing::PAGE_HEADER;
    const uint8_t* end = data + size;
    const bool built = data[0] & 8;
    const std::string path = fuzzing::scratchPath(built ? ".prc" : EXTENSIONS[data[0] & 7], "document");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (built) {
            const testing::Bytes book = builtBook(rest, end, data[0] & 16);
            out.write(reinterpret_cast<const char*>(book.data()), std::streamsize(book.size()));
        } else {
            out.write(reinterpret_cast<const char*>(rest), std::streamsize(end - rest));
        }
    }

    testing::SilentCallback callback;
    DocumentLibrary library;
    library.attach(&callback, nullptr, nullptr, nullptr);
    Location where;
    if (!where.parseText(foundation::ByteString(path.data(), uint32_t(path.size()))))
        return 0;
    foundation::RefPtr<LibraryDocument> document = library.find(where, nullptr);
    if (!document)
        return 0;
    std::unique_ptr<TokenSource> source;
    std::unique_ptr<LayoutEngine> layout;
    if (!document->createLayout(source, layout, 0))
        return 0;
    {
        fuzzing::DrawBracket bracket;
        engine::testing::LayoutCanvas& kit = fuzzing::sharedCanvas();
        layout->setDocuments(&library, document.get());
        layout->setCanvas(&kit.canvas);
        layout->setViewRect({0, 0, setup.width, setup.height});
        layout->setColumnCount(setup.columns);
        layout->setMargins(setup.margin, setup.margin, setup.margin, setup.margin, true);
        ViewSettings settings;
        settings.fontSize = setup.fontSize;
        settings.fontNames = &kit.fonts;
        layout->applyViewSettings(settings);
        if (layout->start()) {
            const size_t tailSize = std::min<size_t>(9, size_t(end - rest));
            HotspotVisitor visitor(setup);
            fuzzing::driveEngine(*layout, end - tailSize, tailSize, &visitor);
        }
    }
    document->releaseLayout(std::move(source), std::move(layout));
    return 0;
}
