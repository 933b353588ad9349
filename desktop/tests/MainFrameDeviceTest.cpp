// The main frame over the real device link library and the simulated
// device program: a title sent from the list reaches the card while the
// progress pane moves, and the written box follows.
#include "support/DeviceFixture.h"

#include "desktop/LinkSession.h"
#include "desktop/ui/MainFrame.h"
#include "platform/controls/ControlTypes.h"
#include "devicelink/LinkClock.h"
#include "devicelink/LinkTesting.h"
#include "devicelink/kx7.h"
#include "platform/system/Files.h"
#include "platform/Message.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/io/Serial.h"
#include "platform/Window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace desktoptest {
namespace {

using namespace desktop;
using namespace devicelink;

using MainFrameDeviceTest = DeviceTest;

TEST_F(MainFrameDeviceTest, TitleSentFromTheListReachesTheCard)
{
    startDevice("");
    {
        CQvbFile store;
        CQvb title = makeRecord(TITLE_TYPE_DATA, "card title", "card.qvb", "Card Title", pattern(40000));
        ASSERT_TRUE(writeRecords(store.StorePath() + "/card.qvb", {&title}));
    }
    CComThread link;
    CMainFrame frame(link);
    frame.quitOnDestroy = false;
    ASSERT_TRUE(frame.CreateFrame(0, 0));
    auto& books = frame.Books();
    ASSERT_EQ(books.Store().Titles().size(), 1u);
    // Presence, then the information the frame asks for 2 s later.
    ASSERT_TRUE(pumpUntil([&] { return link.IsReady() && books.SendButton().IsWindowEnabled(); }));
    // The simulated card holds no title yet.
    EXPECT_EQ(books.StatusLine().Message(), texts::BLANK);
    ASSERT_TRUE(pumpUntil([] { return !linkBusy(); }));

    platform::LVITEM item;
    item.stateMask = platform::LVIS_SELECTED;
    item.state = platform::LVIS_SELECTED;
    platform::sendMessage(books.List(), platform::LVM_SETITEMSTATE, 1, reinterpret_cast<platform::LPARAM>(&item));
    // A double click sends as the button would.
    platform::sendMessage(books.List(), platform::WM_LBUTTONDBLCLK, 0, 0);
    ASSERT_TRUE(link.IsDownloadRunning());
    auto& bar = frame.StatusBar();
    EXPECT_TRUE(bar.IsProgressShown());
    EXPECT_EQ(bar.Upper(), 40000 / 16384);
    int highest = 0;
    ASSERT_TRUE(pumpUntil([&] {
        if (bar.IsProgressShown())
            highest = std::max(highest, bar.Position());
        for (const auto& s : shown())
            if (s.text == texts::WRITTEN)
                return true;
        return false;
    }));
    EXPECT_GT(highest, 1);
    EXPECT_FALSE(bar.IsProgressShown());
    EXPECT_FALSE(link.IsDownloadRunning());

    expectTitleWrittenAtTheEnd(40000);
}

} // namespace
} // namespace desktoptest
