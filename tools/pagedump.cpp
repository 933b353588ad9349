// Pages a book, a ".txt" or a ".htm" file the way the reader does and prints
// each page: its number, its start position, its line boxes with their
// text and the boxes of its tables, rows and cells. Measures on a hidden window's canvas (the offscreen platform needs
// no display); with --png DIR each page is also painted on a window of the
// page size and written as DIR/page-0001.png and on. With --window the book
// is paged in a real window instead: page keys, Home, End, Tab and Enter,
// clicks at the margins, drag selection and table drags; activated links
// and selected text are printed.
//
//   pagedump [--size WxH] [--columns n] [--pages a-b] [--png DIR] [--window] [--test-font] FILE
//
// Exits 1 when the file does not open, has no page 1, or a page could not
// be written, and with --window when there is no display.
#include "foundation/text/String.h"
#include "foundation/ui/Canvas.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/PngImage.h"
#include "reader/engine/LibraryCallback.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/render/PagePainter.h"
#include "reader/engine/render/PageViewWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace engine;

// The reader's defaults for a fresh install: body font size and margins.
constexpr int8_t FONT_SIZE = 24;
constexpr int32_t H_MARGIN = 30;
constexpr int32_t V_MARGIN = 20;
constexpr const char* SYSTEM_FACE = "Liberation Serif";
// Far beyond any book; only a fault in paging could get here.
constexpr int32_t PAGE_LIMIT = 1000000;

struct Options {
    int32_t width = 600;
    int32_t height = 800;
    int32_t columns = 1;
    int32_t firstPage = 1;
    int32_t lastPage = -1; // to the end
    std::string pngFolder;
    bool window = false;
    bool testFont = false;
    std::string file;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: pagedump [--size WxH] [--columns n] [--pages a-b] [--png DIR] [--window] [--test-font] FILE\n");
    return 2;
}

bool parseNumber(const char*& p, int32_t& out)
{
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v < 0 || v > PAGE_LIMIT)
        return false;
    out = int32_t(v);
    p = end;
    return true;
}

bool parseSize(const char* text, Options& o)
{
    const char* p = text;
    return parseNumber(p, o.width) && *p++ == 'x' && parseNumber(p, o.height) && !*p && o.width > 0 &&
           o.height > 0;
}

bool parseColumns(const char* text, Options& o)
{
    const char* p = text;
    return parseNumber(p, o.columns) && !*p && o.columns >= 1 && o.columns <= 4;
}

// "a-b", "a-" (to the end) or "a".
bool parsePages(const char* text, Options& o)
{
    const char* p = text;
    if (!parseNumber(p, o.firstPage) || o.firstPage < 1)
        return false;
    if (!*p) {
        o.lastPage = o.firstPage;
        return true;
    }
    if (*p++ != '-')
        return false;
    if (!*p) {
        o.lastPage = -1;
        return true;
    }
    return parseNumber(p, o.lastPage) && !*p && o.lastPage >= o.firstPage;
}

// The options, each with the parser of its value (null: a flag).
struct OptionSpec {
    const char* name;
    std::function<bool(const char*, Options&)> value;
    std::function<void(Options&)> flag;
};

const std::vector<OptionSpec>& optionSpecs()
{
    static const std::vector<OptionSpec> specs = {
        {"--size", parseSize, nullptr},
        {"--columns", parseColumns, nullptr},
        {"--pages", parsePages, nullptr},
        {"--png", [](const char* v, Options& o) { o.pngFolder = v; return *v != 0; }, nullptr},
        {"--window", nullptr, [](Options& o) { o.window = true; }},
        {"--test-font", nullptr, [](Options& o) { o.testFont = true; }},
    };
    return specs;
}

bool parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--", 2) != 0) {
            if (!o.file.empty())
                return false;
            o.file = arg;
            continue;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : optionSpecs())
            if (std::strcmp(s.name, arg) == 0)
                spec = &s;
        if (!spec) {
            std::fprintf(stderr, "pagedump: unknown option %s\n", arg);
            return false;
        }
        if (spec->flag) {
            spec->flag(o);
            continue;
        }
        if (i + 1 >= argc || !spec->value(argv[++i], o)) {
            std::fprintf(stderr, "pagedump: bad value for %s\n", arg);
            return false;
        }
    }
    return !o.file.empty();
}

// Remembers the message a failed book open would show.
class ToolCallback final : public LibraryCallback {
public:
    void showError(int32_t n) override { message = n; }
    void showBusyMessage(int32_t) override {}
    void hideBusyMessage() override {}
    int32_t message = 0;
};

const char* openMessage(int32_t n)
{
    switch (n) {
    case 34: return "its first record is damaged";
    case 35: return "it is not a book of this reader";
    case 38: return "it was made for a newer version of the reader";
    case 39: return "the file could not be opened";
    case 40: return "there is not enough memory to open it";
    case 42: return "its text cannot be read";
    default: return "it is not a book, a \".txt\" or a \".htm\" file, or cannot be read";
    }
}

// Font 1 is the body font: a system face, or the test font whose
// characters are boxes of half the cell's width.
class ToolFonts final : public foundation::FontNameTable {
public:
    explicit ToolFonts(bool testFont) : testFont_(testFont) {}
    bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const override
    {
        if (index == 0)
            return false;
        isBitmapFont = false;
        name = testFont_ ? platform::TEST_FONT_FACE : SYSTEM_FACE;
        return true;
    }
    bool clearTypeEnabled() const override { return false; }

private:
    bool testFont_;
};

// A hidden window of the page size and the canvas drawing on it.
class PageWindow {
public:
    PageWindow(const foundation::FontNameTable* fonts, int32_t width, int32_t height) : canvas(fonts)
    {
        static bool registered = false;
        if (!registered) {
            platform::WNDCLASS wc;
            wc.lpfnWndProc = platform::defWindowProc;
            wc.lpszClassName = "Page Dump Window";
            platform::registerClass(wc);
            registered = true;
        }
        window = platform::createWindowEx(0, "Page Dump Window", "pagedump", platform::WS_POPUP, 0, 0, width,
                                          height, nullptr, 0, nullptr, nullptr);
        if (window)
            canvas.setWindow(window);
    }
    ~PageWindow()
    {
        canvas.setWindow(nullptr);
        if (window && platform::isWindow(window))
            platform::destroyWindow(window);
    }
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    platform::HWND window = nullptr;
    foundation::Canvas canvas;
};

void appendText(std::string& out, const foundation::ByteString& text) { out.append(text.view()); }

void printLine(const LineBox* line, const std::string& text)
{
    if (line)
        std::printf("  line %d,%d %dx%d: %s\n", line->x, line->y, line->width, line->height, text.c_str());
}

// Each line box of the page with the text of its runs (blanks as one space,
// the hyphens that cut words as "-", embedded objects as "[object]"), and
// the boxes of tables, their rows and cells.
void printSlot(const PageSlot& slot)
{
    DisplayList& list = const_cast<DisplayList&>(slot.list);
    const LineBox* line = nullptr;
    std::string text;
    // A box ends the line before it.
    auto endLine = [&] {
        printLine(line, text);
        line = nullptr;
        text.clear();
    };
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        switch (c.kind()) {
        case ITEM_LINE_BOX:
            printLine(line, text);
            line = &list.record<LineBox>(c.recordIndex());
            text.clear();
            break;
        case ITEM_TABLE_BOX: {
            endLine();
            const TableBox& t = list.record<TableBox>(c.recordIndex());
            std::printf("  table %d,%d %dx%d visible %d,%d %dx%d\n", t.box.x, t.box.y, t.box.width, t.box.height,
                        t.visible.x, t.visible.y, t.visible.width, t.visible.height);
            break;
        }
        case ITEM_TABLE_ROW: {
            endLine();
            const TableRowBox& r = list.record<TableRowBox>(c.recordIndex());
            std::printf("  row %d,%d %dx%d\n", r.box.x, r.box.y, r.box.width, r.box.height);
            break;
        }
        case ITEM_TABLE_CELL: {
            endLine();
            const TableCellBox& cell = list.record<TableCellBox>(c.recordIndex());
            std::printf("  cell %d,%d %dx%d column %d row %d span %dx%d\n", cell.box.x, cell.box.y, cell.box.width,
                        cell.box.height, cell.column, cell.row, cell.columnSpan, cell.rowSpan);
            break;
        }
        case ITEM_TEXT_RUN:
            appendText(text, list.textRun(c.recordIndex()).text);
            break;
        case ITEM_CONTROL: {
            const ControlItem& control = list.record<ControlItem>(c.recordIndex());
            if (control.kind == CONTROL_SPACE)
                text += ' ';
            else if (control.kind == CONTROL_HYPHEN)
                text += '-';
            break;
        }
        case ITEM_OBJECT:
            text += "[object]";
            break;
        default:
            break;
        }
    }
    printLine(line, text);
}

// Writes what the page window shows (the page just painted) as a PNG.
bool writePagePng(PageWindow& pageWindow, const Options& o, int32_t page)
{
    platform::BackBuffer buffer;
    if (!platform::windowBackBuffer(pageWindow.window, &buffer) || !buffer.bits) {
        std::fprintf(stderr, "pagedump: page %d: no back buffer\n", page);
        return false;
    }
    std::shared_ptr<platform::Bitmap> bitmap = platform::Bitmap::wrap(
        reinterpret_cast<uint32_t*>(buffer.bits), buffer.width, buffer.height, buffer.stride);
    char name[32];
    std::snprintf(name, sizeof name, "/page-%04d.png", page);
    const std::string path = o.pngFolder + name;
    if (!bitmap || !platform::writePng(*bitmap, path)) {
        std::fprintf(stderr, "pagedump: page %d: %s cannot be written\n", page, path.c_str());
        return false;
    }
    return true;
}

// The document's layout with the reader's view settings on the canvas, page
// 1 current, handed back to the document at the end. status is 1 (said why)
// when there is no layout or no page 1.
struct BookLayout {
    BookLayout(LibraryDocument& document, foundation::Canvas& canvas, const Options& o, ToolFonts& fonts,
               DocumentLibrary& library)
        : document(document)
    {
        if (!document.createLayout(source, layout, 0)) {
            std::fprintf(stderr, "pagedump: %s: no layout for it\n", o.file.c_str());
            return;
        }
        made = true;
        // Pictures come from the document's records or files beside it.
        layout->setDocuments(&library, &document);
        ViewSettings view;
        view.fontSize = FONT_SIZE;
        view.fontNames = &fonts;
        layout->setCanvas(&canvas);
        layout->setViewRect({0, 0, o.width, o.height});
        layout->setColumnCount(o.columns);
        layout->setMargins(H_MARGIN, V_MARGIN, H_MARGIN, V_MARGIN, false);
        layout->applyViewSettings(view);
        if (layout->start() && layout->goToPage(1)) {
            status = 0;
            return;
        }
        std::fprintf(stderr, "pagedump: %s has no page 1: no BODY start tag, or the page has no room\n",
                     o.file.c_str());
    }
    ~BookLayout()
    {
        if (!made)
            return;
        layout->setCanvas(nullptr);
        document.releaseLayout(std::move(source), std::move(layout));
    }
    BookLayout(const BookLayout&) = delete;
    BookLayout& operator=(const BookLayout&) = delete;

    LibraryDocument& document;
    std::unique_ptr<TokenSource> source;
    std::unique_ptr<LayoutEngine> layout;
    bool made = false;
    int status = 1;
};

void printReport(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Pages the document in a window on the display until the window closes.
int showWindow(const Options& o, DocumentLibrary& library, LibraryDocument& document, ToolFonts& fonts)
{
    if (!platform::hasRealDisplay()) {
        std::fprintf(stderr, "pagedump: no display to show the window on\n");
        return 1;
    }
    PageViewWindow window(&fonts, PaintSettings{}, {o.width, o.height}, {0, 0}, printReport);
    if (!window.ready()) {
        std::fprintf(stderr, "pagedump: the window cannot be made\n");
        return 1;
    }
    BookLayout book(document, window.canvas(), o, fonts, library);
    if (book.status == 0) {
        window.painter().settings() = book.layout->paintSettings();
        LayoutPageSource pages(*book.layout);
        window.show(pages);
        platform::POINT origin{0, 0};
        platform::clientToScreen(window.handle(), &origin);
        std::printf("window at %d,%d\n", origin.x, origin.y);
        std::fflush(stdout);
        platform::MSG m;
        while (platform::getMessage(&m, nullptr, 0, 0) > 0) {
            platform::translateMessage(&m);
            platform::dispatchMessage(&m);
        }
    }
    return book.status;
}

int run(const Options& o)
{
    if (o.testFont)
        platform::setTestFontForAll(true);
    ToolCallback callback;
    DocumentLibrary library;
    library.attach(&callback, nullptr, nullptr, nullptr);
    Location where;
    if (!where.parseText(foundation::ByteString(o.file.data(), uint32_t(o.file.size())))) {
        std::fprintf(stderr, "pagedump: %s: not a file name\n", o.file.c_str());
        return 1;
    }
    foundation::RefPtr<LibraryDocument> document = library.find(where, nullptr);
    if (!document) {
        std::fprintf(stderr, "pagedump: %s does not open: %s\n", o.file.c_str(), openMessage(callback.message));
        return 1;
    }
    ToolFonts fonts(o.testFont);
    if (o.window)
        return showWindow(o, library, *document, fonts);
    PageWindow pageWindow(&fonts, o.width, o.height);
    if (!pageWindow.window) {
        std::fprintf(stderr, "pagedump: no window to measure on\n");
        return 1;
    }
    BookLayout book(*document, pageWindow.canvas, o, fonts, library);
    LayoutEngine* layout = book.layout.get();
    int status = book.status;
    int64_t previousStart = -1;
    bool pageFailed = false;
    for (int32_t page = 1; status == 0 && page <= PAGE_LIMIT; ++page) {
        if (page > 1 && !layout->goToPage(page))
            break; // the end of the text
        // Lays the page out and paints it on the page window.
        const bool painted = layout->currentPage() == page && layout->refreshPage(0);
        PageSlot* slot = layout->currentSlot();
        if (!slot) {
            std::fprintf(stderr, "pagedump: page %d cannot be laid out\n", page);
            status = 1;
            break;
        }
        const int64_t start = layout->currentPageStart();
        if (start <= previousStart) {
            std::fprintf(stderr, "pagedump: page %d does not advance (starts at %lld)\n", page,
                         static_cast<long long>(start));
            status = 1;
            break;
        }
        previousStart = start;
        if (page >= o.firstPage) {
            std::printf("page %d start %lld\n", page, static_cast<long long>(start));
            printSlot(*slot);
            if (!o.pngFolder.empty()) {
                // Reported; the other pages are still written.
                if (!painted) {
                    std::fprintf(stderr, "pagedump: page %d did not paint\n", page);
                    pageFailed = true;
                } else if (!writePagePng(pageWindow, o, page)) {
                    pageFailed = true;
                }
            }
        }
        if (o.lastPage != -1 && page >= o.lastPage)
            break;
    }
    return pageFailed ? 1 : status;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return usage();
    return run(options);
}
