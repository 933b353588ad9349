// A book's annotation store comes from the disk beside the book, damaged or
// from another version: the input's first bytes set up the page (see
// fuzz/support/MarkupPages.h), a little-endian u16 gives the length of the
// mark-up that follows, and the rest is the store file. The store is
// attached to the layout, and every page reached is painted with its
// highlights, notes and bookmarks (the first eight shown with their
// hotspots built, which costs most); then an annotation
// is added over the first page and the store closed.
#include "foundation/stores/AnnotationStore.h"
#include "fuzz/support/MarkupPages.h"
#include "fuzz/support/PageHotspotsPaint.h"

#include <fstream>
#include <string>

namespace {

using namespace engine;

foundation::String ansi(const std::string& p)
{
    foundation::String s;
    s.assign(p.data(), uint32_t(p.size()), foundation::ansiCodePage());
    return s;
}

struct AnnotatedVisitor final : fuzzing::PageVisitor {
    AnnotatedVisitor(const fuzzing::PageSetup& setup, foundation::AnnotationStore& store, const foundation::String& book)
        : setup(setup), store(store), book(book)
    {
    }
    void started(LayoutEngine& engine) override { engine.attachAnnotationStore(&store, book); }
    void visit(LayoutEngine& engine, PageSlot& slot) override
    {
        if (++visits > 8)
            return;
        fuzzing::focusPageHotspots(setup, engine, slot, 1, false);
        if (visits == 1) {
            const int64_t start = engine.currentPageStart();
            if (start >= 0 && store.isOpen())
                store.addAnnotation(uint32_t(start), uint32_t(start) + 5, 0, 0, 0x06, foundation::ANNOTATION_HIGHLIGHT);
        }
    }
    const fuzzing::PageSetup& setup;
    foundation::AnnotationStore& store;
    const foundation::String& book;
    int32_t visits = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size < fuzzing::PAGE_HEADER + 2 || size > (1u << 18))
        return 0;
    const size_t markupLength = std::min<size_t>(data[fuzzing::PAGE_HEADER] | data[fuzzing::PAGE_HEADER + 1] << 8,
                                                 size - fuzzing::PAGE_HEADER - 2);
    std::string page(reinterpret_cast<const char*>(data), fuzzing::PAGE_HEADER);
    page.append(reinterpret_cast<const char*>(data) + fuzzing::PAGE_HEADER + 2, markupLength);
    fuzzing::PageSetup setup;
    if (!fuzzing::readPageSetup(reinterpret_cast<const uint8_t*>(page.data()), page.size(), setup))
        return 0;
    const size_t storeAt = fuzzing::PAGE_HEADER + 2 + markupLength;

    const std::string bookPath = fuzzing::scratchPath(".prc", "book");
    const std::string storePath = fuzzing::scratchPath(".ktq", "book");
    std::ofstream(storePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(data + storeAt), std::streamsize(size - storeAt));
    const foundation::String book = ansi(bookPath);
    foundation::AnnotationStore store;
    if (store.openOrCreate(book, "fuzz", 4, false))
        return 0;
    AnnotatedVisitor visitor(setup, store, book);
    fuzzing::drivePages(setup, &visitor);
    store.close();
    return 0;
}
