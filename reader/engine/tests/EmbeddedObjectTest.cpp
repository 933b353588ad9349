// Embedded objects: pictures made from tiny GIF and BMP files built here
// (their kind and size, placing, reduced pictures, refused data, the picture
// reference and activation), the three picture factories over a document
// library, rules drawn on an offscreen canvas, log markers, text-run
// measuring, and a hit area reaching an object's window element.
#include "support/BookFixture.h"
#include "foundation/tests/support/TestFontTable.h"

#include "foundation/text/CodePage.h"
#include "foundation/core/Endian.h"
#include "foundation/palm/PDBRecord.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/geometry/HitArea.h"
#include "foundation/text/String.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/tests/support/ImageFiles.h"
#include "foundation/tests/support/TestWindow.h"
#include "foundation/ui/Canvas.h"
#include "foundation/ui/WindowElement.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "reader/engine/page/DisplayListItems.h"
#include "reader/engine/LibraryCallback.h"
#include "reader/engine/LogMarker.h"
#include "reader/engine/PictureObject.h"
#include "reader/engine/RuleObject.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/InteractionLog.h"
#include "reader/engine/library/LibraryDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace engine;
using engine::testing::BookFolder;
using foundation::ByteString;
using foundation::RefPtr;
namespace pt = platform::testing;

namespace {

using Bytes = std::vector<uint8_t>;

// An image of w x h whose LZW data is a clear code, one pixel and the end.
Bytes gif(int32_t w, int32_t h)
{
    // The size stands in two places, in the screen header at 6 and 8 and in the image descriptor,
    // which starts at 25. Both are changed so that they agree.
    Bytes b = foundationtest::tinyGif({}, 0, 0, 0, {0x02, 0x02, 0x44, 0x01, 0x00});
    foundationtest::put16(b, 6, uint32_t(w));
    foundationtest::put16(b, 8, uint32_t(h));
    foundationtest::put16(b, 25 + 5, uint32_t(w)); // the image descriptor
    foundationtest::put16(b, 25 + 7, uint32_t(h));
    return b;
}

Bytes bmp(int32_t w, int32_t h)
{
    // BMP rows are padded to a multiple of four bytes. With one byte per pixel, a width of 10
    // gives rows of 12 bytes, while 100 needs no padding.
    const uint32_t stride = (uint32_t(w) + 3) & ~3u;
    return foundationtest::bmpFile(w, h, 8, 0, 1, foundationtest::greyPalette(2), Bytes(size_t(stride) * h, 0));
}

RefPtr<DocumentStream> memoryStream(const Bytes& bytes)
{
    // The spare byte keeps the allocation from being empty when there is no data. The stream takes
    // over the buffer and is told the real size without that byte.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return RefPtr<DocumentStream>(new MemoryStream(std::move(copy), uint32_t(bytes.size())));
}

// Returns null when the data is refused, so a test can assert on the result before using it.
RefPtr<PictureObject> pictureOf(const Bytes& bytes)
{
    RefPtr<PictureObject> p(new PictureObject);
    return p->attach(memoryStream(bytes)) ? p : nullptr;
}

class RecordingView final : public ObjectActivationView {
public:
    // Copies the text, since the argument is only lent for the call.
    void openRelativeLocation(const ByteString& text) override { opened.emplace_back(text.view()); }
    std::vector<std::string> opened;
};

class RecordingCallback final : public LibraryCallback {
public:
    void showError(int32_t n) override { errors.push_back(n); }
    void showBusyMessage(int32_t) override {}
    void hideBusyMessage() override {}
    std::vector<int32_t> errors;
};

ByteString text(const std::string& s) { return ByteString(s.data(), uint32_t(s.size())); }

} // namespace

TEST(PictureObject, KindAndNaturalSizeFromTheDecoder)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t kind; // 0: refused
        int32_t width, height;
    };
    // The refused cases fail at different points: a size of zero, a size past the limit, a header
    // cut short and no data at all. The 5000 x 5000 file carries no pixels, so the test itself
    // needs no large buffer.
    const Case cases[] = {
        {"GIF", gif(100, 80), PICTURE_GIF, 100, 80},
        {"BMP", bmp(100, 80), PICTURE_BMP, 100, 80},
        {"GIF of width 0", gif(0, 80), 0, 0, 0},
        {"BMP of height 0", bmp(4, 0), 0, 0, 0},
        {"BMP past the decoder's limit", foundationtest::bmpFile(5000, 5000, 8, 0, 1, foundationtest::greyPalette(2), {}),
         0, 0, 0},
        {"junk", Bytes{'G', 'I', 'F', '8', '9', 'a', 1}, 0, 0, 0},
        {"nothing", Bytes{}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RefPtr<PictureObject> p(new PictureObject);
        const bool attached = p->attach(memoryStream(c.bytes));
        EXPECT_EQ(attached, c.kind != 0) << c.name;
        if (!attached) {
            // A refused picture must not keep the stream, or it would go on holding data that
            // nobody can draw.
            EXPECT_FALSE(p->data) << c.name << ": the data is dropped";
            continue;
        }
        EXPECT_EQ(p->imageKind, c.kind) << c.name;
        foundation::Size size;
        // The outputs start with values that measure has to change: false, 5 and a pointer that is
        // not null. An output left untouched fails the checks below.
        bool skip = false, keep = false;
        int32_t flag = 5;
        void* value = &flag;
        EXPECT_TRUE(p->measure(size, skip, keep, flag, &value)) << c.name;
        EXPECT_EQ(size, (foundation::Size{c.width, c.height})) << c.name;
        EXPECT_TRUE(skip && keep) << c.name;
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(value, nullptr);
    }
}

TEST(PictureObject, PlacedSmallerWithoutALinkIsReducedAndClickable)
{
    RefPtr<foundation::LinkValue> link(new foundation::LinkValue);
    struct Case {
        const char* name;
        foundation::Size given;
        bool linked;
        bool reduced;
    };
    // The natural size is 100 x 80. Being smaller in one direction is enough to count as reduced,
    // as 100 x 79 and 99 x 200 show. A link takes precedence: the picture keeps its link and gets
    // no click behaviour of its own.
    const Case cases[] = {
        {"50 x 50", {50, 50}, false, true},
        {"50 x 50 with a link", {50, 50}, true, false},
        {"natural size", {100, 80}, false, false},
        {"larger", {200, 160}, false, false},
        {"only lower", {100, 79}, false, true},
        {"only narrower", {99, 200}, false, true},
    };
    for (const Bytes& bytes : {gif(100, 80), bmp(100, 80)}) {
        for (const Case& c : cases) {
            RefPtr<PictureObject> p = pictureOf(bytes);
            ASSERT_TRUE(p);
            ElementStyle style;
            if (c.linked)
                style.link = link;
            EXPECT_EQ(p->place(nullptr, c.given, style), c.reduced) << c.name;
            EXPECT_EQ(p->hasHitBehaviour(), c.reduced) << c.name;
            EXPECT_EQ(p->givenSize, c.given);
            EXPECT_EQ(p->link.get(), c.linked ? link.get() : nullptr);
        }
    }
    // The pictures and styles of the loops are gone by now, so a count above 1 would mean that one
    // of them failed to release the link.
    EXPECT_EQ(link->referenceCount(), 1);
}

TEST(PictureObject, PictureReferenceAndActivation)
{
    RefPtr<PictureObject> p = pictureOf(gif(100, 80));
    ASSERT_TRUE(p);
    // The reference goes in as the text of a location and comes back with "$" and the picture
    // number added: "book.prc" with number 12 becomes "book.prc$12".
    ByteString reference = text("book.prc");
    EXPECT_FALSE(p->pictureReference(&reference)) << "no picture number";
    p->location.parseText(text("/books/book.prc"));
    p->pictureNumber = 12;
    // A null pointer only asks whether there is a reference.
    EXPECT_TRUE(p->pictureReference(nullptr));
    EXPECT_TRUE(p->pictureReference(&reference));
    EXPECT_EQ(reference.view(), "book.prc$12");

    RecordingView view;
    p->activate(&view, {1, 1});
    // Number and location are already set at this point, so what is missing is a placing that
    // reduces the picture.
    EXPECT_TRUE(view.opened.empty()) << "not reduced";
    p->place(nullptr, {50, 50}, ElementStyle());
    p->activate(&view, {1, 1});
    // Activation builds its reference from the full text of the location, not from the short text
    // used above.
    EXPECT_EQ(view.opened, std::vector<std::string>{"/books/book.prc$12"});

    // Only the location changes; the picture is still reduced and still has number 12. The list
    // must stay at the one entry from before.
    p->location.parseText(text("oeb:library"));
    EXPECT_FALSE(p->pictureReference(nullptr)) << "internal pages have no picture references";
    p->activate(&view, {1, 1});
    EXPECT_EQ(view.opened.size(), 1u);
}

// Puts a small images store on disk and attaches a library to it, as the factories take their
// pictures from the library. The library is declared after the callback and the app files and so
// is destroyed before them.
class PictureFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder.path() / "install");
        // The common images: a "ZREZ" header, the entry table, one data block
        // with an entry that is no picture and one GIF.
        const Bytes image = gif(30, 20);
        // The tag comes first and is not part of the picture; the GIF begins after these four
        // bytes.
        const std::string picture = "PICT" + std::string(image.begin(), image.end());
        const std::vector<std::string> entries = {"PICTjunk", picture};
        std::string block, rows;
        auto be16 = [](uint32_t v) { return std::string{char(v >> 8), char(v)}; };
        auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
        for (const std::string& e : entries) {
            // Record 2 is the data block in the list below. The offset is taken before the entry
            // is appended: "PICTjunk" lies at 0 and the GIF entry at 8.
            rows += be16(2) + be16(uint32_t(block.size())) + be16(uint32_t(e.size())) + be16(0);
            block += e;
        }
        const std::string header = be32(uint32_t(entries.size())) + be32(0) + be32(0) + be32(0) + be32(1);
        auto tagged = [&](const std::string& tag, const std::string& data) {
            const std::string s = tag + be32(uint32_t(data.size())) + data;
            return Bytes(s.begin(), s.end());
        };
        engine::testing::writeFile(
            (folder.path() / "install" / "InkvaleCommonImages.prc").string(),
            engine::testing::palmDatabaseImage("Images", "ZREZ", "ZEVO",
                                               {tagged("ZREZ", header), tagged("DATA", rows),
                                                Bytes(block.begin(), block.end())}));
        foundation::String install;
        const std::string path = (folder.path() / "install").string();
        install.assign(path.data(), uint32_t(path.size()), foundation::ansiCodePage());
        files = std::make_unique<foundation::AppFiles>(install);
        library.attach(&callback, files.get(), nullptr, nullptr);
        // The host book is never written. Its path only serves as the base from which relative
        // picture names are resolved.
        base.parseText(text((folder.path() / "host.prc").string()));
    }

    BookFolder folder;
    RecordingCallback callback;
    std::unique_ptr<foundation::AppFiles> files;
    DocumentLibrary library;
    Location base;
};

TEST_F(PictureFactoryTest, LibraryPictures)
{
    RefPtr<PictureObject> p = createLibraryPicture(library, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->natural, (foundation::Size{30, 20}));
    // The number in the images store is not kept as a picture number, so a library picture has no
    // reference to open.
    EXPECT_EQ(p->pictureNumber, -1);
    // Entry 0 has the picture tag, so the store delivers it; its contents "junk" are what the
    // decoder turns down.
    EXPECT_FALSE(createLibraryPicture(library, 0)) << "not a picture";
    EXPECT_FALSE(createLibraryPicture(library, 5)) << "no such entry";
}

TEST_F(PictureFactoryTest, DocumentPicturesRememberTheirLocationAndNumber)
{
    folder.write("p.gif", gif(100, 80));
    Location where;
    where.parseText(text((folder.path() / "p.gif").string()));
    RefPtr<LibraryDocument> document = library.find(where, nullptr);
    ASSERT_TRUE(document);
    // The number is remembered as given, although a picture file has the same stream for every
    // number.
    RefPtr<PictureObject> p = createDocumentPicture(*document, 12);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->location.compare(where), 0);
    EXPECT_EQ(p->pictureNumber, 12);
    ByteString reference;
    ASSERT_TRUE(p->location.toText(reference));
    ASSERT_TRUE(p->pictureReference(&reference));
    EXPECT_EQ(std::string(reference.view()), (folder.path() / "p.gif").string() + "$12");

    // Three bytes are enough for the document to open, since the extension decides that. The
    // failure appears only when the picture is decoded.
    folder.write("bad.gif", Bytes{'G', 'I', 'F'});
    Location bad;
    bad.parseText(text((folder.path() / "bad.gif").string()));
    RefPtr<LibraryDocument> badDocument = library.find(bad, nullptr);
    ASSERT_TRUE(badDocument);
    EXPECT_FALSE(createDocumentPicture(*badDocument, 1)) << "the decoder refuses it";
}

TEST_F(PictureFactoryTest, LocationPicturesByRecordNumberOrDefaultStream)
{
    folder.write("x.gif", gif(40, 30));
    struct Case {
        const char* text;
        bool found;
        int32_t number;
    };
    // Digits after "$" ask for that record and are remembered. "$abc" is no number, so the default
    // stream is used and the number stays -1. The suffix is cut from the location in both cases.
    const Case cases[] = {
        {"x.gif", true, -1},
        {"x.gif$abc", true, -1},
        {"x.gif$3", true, 3},
        {"missing.gif", false, 0},
        {"missing.prc$2", false, 0},
        {"http://example.invalid/x.gif", false, 0},
    };
    for (const Case& c : cases) {
        library.setReportErrors(true);
        RefPtr<PictureObject> p = createLocationPicture(library, text(c.text), &base);
        EXPECT_EQ(bool(p), c.found) << c.text;
        // The factory switches error reports off while it opens the picture. The call returns the
        // setting it finds, so true shows that the factory has put it back, also after a failed
        // lookup.
        EXPECT_TRUE(library.setReportErrors(true)) << c.text << ": error reports switched back on";
        if (!p)
            continue;
        EXPECT_EQ(p->pictureNumber, c.number) << c.text;
        EXPECT_EQ(p->natural, (foundation::Size{40, 30}));
        EXPECT_EQ(std::string(p->location.text.view()), (folder.path() / "x.gif").string()) << c.text;
    }
    EXPECT_TRUE(callback.errors.empty()) << "no messages while pictures open";
    // Repeats the check with reports off beforehand, to tell restoring the old setting from simply
    // switching reports on.
    library.setReportErrors(false);
    createLocationPicture(library, text("missing.prc"), &base);
    EXPECT_FALSE(library.setReportErrors(true)) << "the caller's setting is restored";
}

namespace {

// Draws on a real window's canvas and reads the pixels back. The canvas is declared last because
// it points to the font table and draws to the window, so it must be destroyed before both.
class CanvasObjectTest : public ::testing::Test {
protected:
    static constexpr uint32_t WHITE = 0x00FFFFFF;

    void SetUp() override
    {
        // If the window cannot be created, the fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_NE(window.handle, nullptr);
        canvas.setWindow(window.handle);
        clear();
    }
    // Paints the whole window white, so nothing drawn by an earlier case can be found by the pixel
    // searches.
    void clear()
    {
        canvas.beginDraw();
        canvas.surface()->fillRect({0, 0, 240, 48}, platform::createSolidBrush(WHITE));
        canvas.endDraw();
    }
    // Detaches the canvas while the window still exists.
    void TearDown() override { canvas.setWindow(nullptr); }
    static void pump() { testsupport::TestWindow::pump(); }
    uint32_t pixel(int x, int y) const { return window.pixel(x, y); }
    // The first and last x of the row in that colour, -1 when none.
    std::pair<int, int> span(int y, uint32_t colour)
    {
        int first = -1, last = -1;
        for (int x = 0; x < 240; ++x)
            if (pixel(x, y) == colour) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return {first, last};
    }

    testsupport::TestWindow window{"Embedded Object Test Window", 240, 48};
    foundation::testing::TestFontTable table;
    foundation::Canvas canvas{&table};
};

} // namespace

TEST_F(CanvasObjectTest, RulesSpanTheirShareOfTheBox)
{
    struct Case {
        const char* name;
        uint32_t width;
        int from, to;
    };
    // The box starts at x 20 and is 200 wide, and a rule is centred in it. The value 0x2000005F is
    // a percentage of 95 (0x5F): 190 of 200, which leaves 5 on either side, so the line runs from
    // 25 to 215. A plain 100 leaves 50 on either side, and 500 is cut to the full box.
    const Case cases[] = {
        {"95 percent", 0x2000005F, 20 + 5, 20 + 195},
        {"WIDTH=100", 100, 20 + 50, 20 + 150},
        {"wider than the box", 500, 20, 20 + 200},
    };
    for (const Case& c : cases) {
        clear();
        RefPtr<RuleObject> rule(new RuleObject);
        foundation::Size size;
        // The two flags start with the opposite of what is expected, so both must be written.
        bool skip = false, keep = true;
        ASSERT_TRUE(rule->naturalSize(size, skip, keep));
        EXPECT_EQ(size, (foundation::Size{0x0FFFFFFF, 4}));
        EXPECT_TRUE(skip);
        EXPECT_FALSE(keep);
        rule->width = c.width;
        canvas.beginDraw();
        EXPECT_TRUE(rule->draw(canvas, {20, 10, 200, 20}, nullptr));
        canvas.endDraw();
        // The window's messages are handled before its pixels are read.
        pump();
        // The box begins at y 10 and is 20 high, so its middle is 20. The dark line lies one pixel
        // lower and one further right, like a shadow.
        EXPECT_EQ(span(20, 0x808080), std::make_pair(c.from, c.to)) << c.name << ": the light line at the middle";
        EXPECT_EQ(span(21, 0x404040), std::make_pair(c.from + 1, c.to + 1)) << c.name << ": the dark one below";
    }
}

TEST(RuleObject, SetColourHalvesTheDarkOne)
{
    RuleObject rule;
    foundation::Color c;
    c.setRgb(200, 101, 7);
    rule.setColour(c);
    EXPECT_EQ(rule.light.value, c.value);
    uint8_t r, g, b;
    rule.dark.getRgb(r, g, b);
    // Each part is halved and rounded down: 200 to 100, 101 to 50 and 7 to 3.
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{100, 50, 3}));
}

TEST_F(CanvasObjectTest, PicturesDrawIntoTheirBoxAndTextRunsMeasure)
{
    // A width of 10 has two padding bytes in every row; the white pixel at x 40 shows that they
    // are not drawn.
    RefPtr<PictureObject> p = pictureOf(bmp(10, 6));
    ASSERT_TRUE(p);
    canvas.beginDraw();
    EXPECT_TRUE(p->draw(canvas, {30, 4, 10, 6}, nullptr));
    canvas.endDraw();
    pump();
    EXPECT_EQ(pixel(30, 4), 0u) << "palette entry 0 is black";
    EXPECT_EQ(pixel(29, 4), WHITE);
    EXPECT_EQ(pixel(40, 4), WHITE);

    canvas.setFont({16, 0, 1});
    TextRun run;
    run.text = text("abc");
    // The test font makes each of the three characters 8 wide. The run also keeps the result in
    // its own width and height.
    EXPECT_EQ(run.measure(canvas), (foundation::Size{24, 16}));
    EXPECT_EQ(run.width, 24);
    EXPECT_EQ(run.height, 16);
}

namespace {

// Does nothing but exist: the test needs only an element with an address to compare.
class Element final : public foundation::WindowElement {
public:
    bool hitTest(const foundation::Point&) override { return false; }
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect&) override { return out; }
    int32_t depth() override { return 0; }
};

// The element is a member, so the pointer given out is valid only as long as the object lives.
class ElementObject final : public EmbeddedObject {
public:
    bool draw(foundation::Canvas&, const foundation::Rect&, const foundation::Rect*) override { return true; }
    bool naturalSize(foundation::Size&, bool&, bool&) override { return true; }
    foundation::WindowElement* windowElement() override { return &element; }
    Element element;
};

} // namespace

TEST(EmbeddedObject, HitAreasReachTheObjectsElement)
{
    foundation::HitArea area;
    EXPECT_EQ(area.objectElement(), nullptr);
    RefPtr<ElementObject> object(new ElementObject);
    area.object = object.get();
    EXPECT_EQ(area.objectElement(), &object->element);
    RefPtr<RuleObject> rule(new RuleObject);
    // The area looks up the element through its current object, so replacing the object changes
    // the answer and nothing from the old one remains.
    area.object = rule.get();
    EXPECT_EQ(area.objectElement(), nullptr) << "an object without an element";
}

TEST(LogMarker, IsEmptyAndCountsItsTextEachTimeItIsDrawn)
{
    BookFolder folder;
    const std::string path = (folder.path() / "zevobook.ktl").string();
    std::unique_ptr<InteractionLog> log = InteractionLog::openLog(foundation::String::fromCString(path.c_str()));
    ASSERT_TRUE(log);
    LogHostDefinition host;
    // The marker's text "buy:x" begins with this prefix, which ties it to the host. The host is
    // added before the marker is drawn.
    host.url = text("http://shop.example/log");
    host.prefix = text("buy:");
    log->addHost(host);

    RefPtr<LogMarker> marker(new LogMarker(log.get(), text("buy:x")));
    // Starts with values that differ from the expected ones, so an empty size has to be written
    // and is not just left over.
    foundation::Size size{5, 5};
    bool skip = true, keep = true;
    ASSERT_TRUE(marker->naturalSize(size, skip, keep));
    EXPECT_EQ(size, (foundation::Size{0, 0}));
    EXPECT_FALSE(skip || keep);
    foundation::testing::TestFontTable table;
    foundation::Canvas canvas(&table);
    // Two draws of the same marker have to give one record with a count of 2.
    EXPECT_TRUE(marker->draw(canvas, {}, nullptr));
    EXPECT_TRUE(marker->draw(canvas, {}, nullptr));

    // The item record: kind 1, 32-byte name, host id, then the count.
    uint32_t counted = 0;
    foundation::PalmDatabase* database = log->database();
    ASSERT_NE(database, nullptr);
    for (uint16_t i = 0; i < database->recordCount(); ++i) {
        foundation::PDBRecord* record = database->lockRecord(i);
        ASSERT_NE(record, nullptr);
        const uint8_t* bytes = record->data();
        // The record is 1 + 32 + 4 + 4 = 41 bytes long, which puts the count at 1 + 32 + 4 = 37.
        // The size is tested first so that the reads stay within the record.
        if (record->size() == 41 && bytes[0] == 1 && std::memcmp(bytes + 1, "buy:x", 5) == 0)
            counted = foundation::readU32BE(bytes + 37);
        // Each locked record is given back before the next one, whether or not it matched.
        database->releaseRecord(record, false);
    }
    EXPECT_EQ(counted, 2u);
    EXPECT_TRUE(RefPtr<LogMarker>(new LogMarker(nullptr, text("buy:x")))->draw(canvas, {}, nullptr)) << "no log";
}
