// A window's view as its bars and sub-views see it: "$n" opens the picture
// viewer in place of the pages, which takes the element commands within the
// bars, the menu commands leave it and walk the history, and the progress
// bar reads the book's title and annotations.
#include "reader/app/view/PictureViewer.h"
#include "reader/app/window/ReaderBars.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/text/ByteString.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/tests/support/ImageFiles.h"
#include "platform/tests/support/TempRoot.h"

#include "support/ReaderMainWindow.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/AnsiText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using foundation::ByteString;
using foundation::Rect;

namespace {

// Each test starts with a fresh session in a temporary folder that already holds two readable
// pictures and one broken one. The tests open places with navigate() or run menu commands through
// the controller, then read the result back from the view, the viewer and the bars.
class ReaderSubViewsTest : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp and keeps the test body from running, so the tests use view
    // and controller without checking them for null.
    void SetUp() override
    {
        readerapptest::copyInterfaceStores(root.path());
        ASSERT_FALSE(session.openIn(readertest::ansi(root.path() + "/")));
        ASSERT_FALSE(session.createLibrary(nullptr));
        view = session.mainWindow->view;
        controller = session.mainWindow->controller;
        // The viewer's expected rectangle follows from this size: with 32 taken by the button bar,
        // 300 - 32 = 268 is left.
        controller->setBounds({0, 0, 400, 300});
        // The two good pictures differ in width, 4 against 2, so a test can tell which one was
        // loaded. BMP rows are padded to four bytes: 4 x 3 pixels at 8 bits take 3 x 4 = 12 bytes,
        // and 2 x 2 pixels take 2 x 4 = 8.
        write("p.bmp", foundationtest::bmpFile(4, 3, 8, 0, 1, {{0, 0, 255, 0}}, foundationtest::Bytes(12, 0)));
        write("q.bmp", foundationtest::bmpFile(2, 2, 8, 0, 1, {{255, 0, 0, 0}}, foundationtest::Bytes(8, 0)));
        // Just the signature and two more bytes, so the data ends inside the file header.
        write("bad.bmp", {'B', 'M', 1, 2});
    }
    void write(const std::string& name, const foundationtest::Bytes& bytes)
    {
        // Binary mode keeps line-end bytes in the pixel data unchanged. The temporary stream
        // closes at the end of the statement, so the file is complete when write() returns.
        std::ofstream(root / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           std::streamsize(bytes.size()));
    }
    bool open(const std::string& text) { return view->navigate(ByteString::fromCString(text.c_str())); }
    // The text of the location leaves out the "$" part, so a picture place in p.bmp gives the path
    // of p.bmp alone; with nothing shown the result is empty.
    std::string shownPath()
    {
        const engine::Location* where = view->currentLocation();
        return where ? std::string(where->text.view()) : "";
    }
    // Null when there is no sub-view and also when it is of another kind. Ask again after each
    // command, as a command may replace the viewer.
    reader::PictureViewer* viewer() { return dynamic_cast<reader::PictureViewer*>(view->subView()); }

    // Declared before the session, so it is destroyed after it and the folder outlives the session
    // that works in it.
    platformtest::TempRoot root{true};
    reader::ReaderSession session;
    reader::ReaderView* view = nullptr;
    reader::ReaderController* controller = nullptr;
};

} // namespace

TEST_F(ReaderSubViewsTest, APicturePlaceShowsTheViewerInThePagesPlace)
{
    ASSERT_TRUE(open(root / "p.bmp$1"));
    ASSERT_NE(viewer(), nullptr);
    EXPECT_TRUE(viewer()->loaded());
    EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_PICTURE);
    EXPECT_EQ(controller->shownElement(), viewer());
    // The picture buttons alone: the viewer gets all below the button bar.
    ASSERT_NE(controller->bars, nullptr);
    EXPECT_FALSE(controller->bars->progressBar.isVisible());
    EXPECT_EQ(viewer()->bounds(), (Rect{0, 32, 400, 268}));

    // The scale is 256 at the picture's own size; this command brings it to 307, about 1.2 times
    // that.
    EXPECT_TRUE(controller->bars->viewCommandEnabled(30));
    controller->runMenuCommand(30);
    EXPECT_EQ(viewer()->model().scale(), 307);

    // Command 3 leaves the place for the file itself, which has no pages:
    // a picture file is shown as its own picture, at its size again.
    controller->runMenuCommand(3);
    // The fragment is empty now but the location is still a picture, so the fragment alone does
    // not tell which kind of place is shown.
    ASSERT_NE(viewer(), nullptr);
    EXPECT_EQ(view->fragment().length(), 0u);
    EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_PICTURE);
    EXPECT_EQ(viewer()->model().scale(), 256);
    EXPECT_EQ(shownPath(), root / "p.bmp");
}

TEST_F(ReaderSubViewsTest, PicturesThatCannotBeReadAreNotShown)
{
    EXPECT_FALSE(open(root / "bad.bmp$1"));
    EXPECT_EQ(view->subView(), nullptr);
    EXPECT_EQ(controller->shownElement(), nullptr);
}

TEST_F(ReaderSubViewsTest, BackAndForwardCommandsWalkThePictures)
{
    ASSERT_TRUE(open(root / "p.bmp$1"));
    ASSERT_TRUE(open(root / "q.bmp$1"));
    EXPECT_TRUE(controller->bars->viewCommandEnabled(reader::COMMAND_BACK));
    EXPECT_FALSE(controller->bars->viewCommandEnabled(reader::COMMAND_FORWARD));
    controller->runMenuCommand(reader::COMMAND_BACK);
    EXPECT_EQ(shownPath(), root / "p.bmp");
    ASSERT_NE(viewer(), nullptr);
    // The path alone would not show that the picture changed with it; the width does, 4 for p.bmp
    // and 2 for q.bmp.
    EXPECT_EQ(viewer()->model().pictureSize().width, 4);
    EXPECT_TRUE(controller->bars->viewCommandEnabled(reader::COMMAND_FORWARD));
    controller->runMenuCommand(reader::COMMAND_FORWARD);
    EXPECT_EQ(shownPath(), root / "q.bmp");
    ASSERT_NE(viewer(), nullptr);
    EXPECT_EQ(viewer()->model().pictureSize().width, 2);
}

TEST_F(ReaderSubViewsTest, TheBarsReadTheBooksTitleAndAnnotations)
{
    engine::testing::BookSpec spec;
    spec.fullTitle = "A Book of Notes";
    spec.text = "<html><body><p>One two three four five six seven.</p></body></html>";
    const std::string book = root / "notes.prc";
    ASSERT_TRUE(engine::testing::writeFile(book, engine::testing::buildBook(spec).file));
    ASSERT_TRUE(open(book));
    ASSERT_NE(controller->bars, nullptr);
    EXPECT_EQ(controller->bars->documentTitle(), "A Book of Notes");
    EXPECT_TRUE(controller->bars->annotations().empty());
    foundation::AnnotationStore* store = view->annotationStore();
    ASSERT_NE(store, nullptr);
    // The later position is added first, so the order checked below, 12 before 40, comes from the
    // positions and not from the order of adding.
    const uint32_t late = store->addAnnotation(40, 45, 40, 1, 0, 4);
    const uint32_t early = store->addAnnotation(12, 20, 12, 1, 0, 1);
    ASSERT_NE(late, foundation::RECORD_NONE);
    ASSERT_NE(early, foundation::RECORD_NONE);
    // Asked for again after the adds, since the earlier call had returned an empty list.
    const std::vector<reader::BarAnnotation> marks = controller->bars->annotations();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].id, early);
    EXPECT_EQ(marks[0].position, 12u);
    EXPECT_EQ(marks[1].id, late);
    EXPECT_EQ(marks[1].position, 40u);
}

TEST_F(ReaderSubViewsTest, ABooksPictureGivesThePictureButtonsAndThePagesGiveThemBack)
{
    engine::testing::BookSpec spec;
    spec.text = "<html><body><p>A page with a plate.</p></body></html>";
    spec.pictures = 1;
    // The builder supplies the records and the index of the first picture. The file has to be put
    // together again from the changed records, because built.file was made before the picture was
    // replaced.
    engine::testing::BuiltBook built = engine::testing::buildBook(spec);
    built.records[built.firstPicture] =
        foundationtest::bmpFile(4, 3, 8, 0, 1, {{0, 0, 255, 0}}, foundationtest::Bytes(12, 0));
    const std::string book = root / "plates.prc";
    ASSERT_TRUE(engine::testing::writeFile(book, engine::testing::palmDatabaseImage(spec.name, "BOOK", "ZEVO",
                                                                                   built.records)));
    ASSERT_TRUE(open(book));
    ASSERT_NE(controller->bars, nullptr);
    EXPECT_TRUE(controller->bars->progressBar.isVisible());
    ASSERT_TRUE(open(book + "$1"));
    ASSERT_NE(viewer(), nullptr);
    EXPECT_TRUE(viewer()->loaded());
    EXPECT_FALSE(controller->bars->progressBar.isVisible()) << "the picture buttons alone";
    // Unlike the bare picture file above, this document has pages, so the same command removes the
    // sub-view instead of showing a viewer again.
    controller->runMenuCommand(3);
    EXPECT_EQ(view->subView(), nullptr);
    EXPECT_TRUE(controller->bars->progressBar.isVisible()) << "the pages give the book buttons back";
}
