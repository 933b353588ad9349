// A reader session in the test's own root with its main frame shown in an
// offscreen window, for tests that go through the real window procedure.
#pragma once

#include "reader/app/window/ReaderFrame.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/tests/support/TempRoot.h"

#include "support/AnsiText.h"
#include "support/OffscreenWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace readerapptest {

// The build's interface texts and pictures into a test's program folder.
inline void copyInterfaceStores(const std::string& folder)
{
    const std::string bin = std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/";
    for (const char* store : {"InkvaleCommonRez.prc", "InkvaleCommonImages.prc"})
        std::filesystem::copy_file(bin + store, folder + "/" + store, std::filesystem::copy_options::overwrite_existing);
}

// The reader's window class, once per process.
inline void registerReaderWindowClass()
{
    static bool registered = false;
    if (registered)
        return;
    platform::WNDCLASS wc;
    wc.lpfnWndProc = reader::readerWindowProc;
    wc.lpszClassName = reader::READER_WINDOW_CLASS;
    platform::registerClass(wc);
    registered = true;
}

class ReaderMainWindowTest : public OffscreenWindowTest {
protected:
    // Opens the session and shows its main window at the rectangle.
    void openReader(const foundation::Rect& rect)
    {
        registerReaderWindowClass();
        ASSERT_FALSE(session.openIn(readertest::ansi(root.path() + "/")));
        ASSERT_FALSE(session.createLibrary(nullptr));
        frame = new reader::ReaderFrame(session.mainWindow);
        ASSERT_TRUE(frame->create(rect, "Inkvale Reader", true, false));
        shown = frame->window;
        platform::showWindow(shown, platform::SW_SHOW);
    }
    // Closing the window deletes the frame and its reader window (a test
    // may have closed it already).
    void TearDown() override
    {
        if (platform::isWindow(shown))
            platform::sendMessage(shown, platform::WM_CLOSE, 0, 0);
        OffscreenWindowTest::TearDown();
    }

    platformtest::TempRoot root{true};
    reader::ReaderSession session;
    reader::ReaderFrame* frame = nullptr;
    platform::HWND shown = nullptr;
};

// The same with the interface stores beside it and the view started, for
// tests of the menu commands and handlers; the responder goes at the end.
class StartedReaderTest : public ReaderMainWindowTest {
protected:
    void openStarted(const foundation::Rect& rect = {50, 50, 420, 520})
    {
        copyInterfaceStores(root.path());
        openReader(rect);
        view = session.mainWindow->view;
        controller = session.mainWindow->controller;
        ASSERT_TRUE(view->start(true));
        pump();
    }
    void TearDown() override
    {
        platform::testing::removeResponder();
        ReaderMainWindowTest::TearDown();
    }
    static foundation::ByteString bytes(const std::string& s) { return foundation::ByteString::fromCString(s.c_str()); }

    reader::ReaderView* view = nullptr;
    reader::ReaderController* controller = nullptr;
};

} // namespace readerapptest
