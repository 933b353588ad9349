// Items and subscriptions: their paths, the due test over data files whose
// times the test sets, selection bookkeeping and deleting a subscription's data.
#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/app/GazzelSubscription.h"
#include "platform/system/Time.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace feedloom {
namespace {

using feedloomtest::ansi;
using feedloomtest::at;
using feedloomtest::bytesOf;

// Items are named item0, item1 and so on, so they all count as regular ones. The subscription gets
// no catalogue here; tests that ask for paths or files set one themselves.
std::unique_ptr<GazzelSubscription> subscriptionWith(const char* name, int items)
{
    auto s = std::make_unique<GazzelSubscription>();
    s->setName(ansi(name));
    for (int i = 0; i < items; ++i) {
        auto item = std::make_unique<GazzelItem>();
        item->setName(ansi("item" + std::to_string(i)));
        // The subscription takes over the item, so item is empty after this line and tests reach
        // it through s->item(i).
        s->addItem(std::move(item));
    }
    return s;
}

// Holds the platform's test clock at a given time for one scope. The clock is not part of the
// object, so the destructor has to clear it, or later tests would run at this time.
class TestClock {
public:
    explicit TestClock(const std::string& now) { platform::setTestClock(at(now).value()); }
    ~TestClock() { platform::clearTestClock(); }
    void set(const std::string& now) { platform::setTestClock(at(now).value()); }
};

TEST(GazzelSubscription, PathsFollowTheInstallationFolder)
{
    struct Case {
        const char* installFolder;
        const char* dataFileOfThirdItem;
        const char* gazzel;
    };
    // The third item has index 2, hence data2. A folder with or without its closing separator must
    // give the same path, with a single separator before data, and a folder written with slashes
    // keeps slashes throughout.
    const Case cases[] = {
        {"C:\\App", "C:\\App\\data\\news\\news.data2.xml", "C:\\App\\data\\news\\news.gazzel"},
        {"C:\\App\\", "C:\\App\\data\\news\\news.data2.xml", "C:\\App\\data\\news\\news.gazzel"},
        {"/opt/feedloom/", "/opt/feedloom/data/news/news.data2.xml", "/opt/feedloom/data/news/news.gazzel"},
    };
    for (const Case& c : cases) {
        feedloomtest::AppRoot root(c.installFolder);
        // The subscription is given only the address of the catalogue. Declared first, the
        // catalogue is destroyed after the subscription.
        GazzelCatalogue catalogue;
        auto s = subscriptionWith("news", 3);
        s->setCatalogue(&catalogue);
        EXPECT_EQ(bytesOf(s->item(2)->dataFile()), c.dataFileOfThirdItem) << c.installFolder;
        EXPECT_EQ(bytesOf(s->gazzelPath()), c.gazzel) << c.installFolder;
        // Cuts off as many characters as the radix has, so only the ending is compared here.
        EXPECT_EQ(bytesOf(s->xslPath()).substr(bytesOf(s->radix()).size()), ".xsl");
        EXPECT_EQ(bytesOf(s->prcPath()).substr(bytesOf(s->radix()).size()), ".prc");
    }
}

// The table fixes the order of the tests in isDue(). An unselected item is not due whatever its
// data. A selected one without a data file is due whatever its rules. Otherwise both rules count
// from the time of the data file, and an empty rule holds nothing back.
TEST(GazzelItem, IsDueTable)
{
    struct Case {
        const char* what;
        bool selected;
        const char* periodicity;
        const char* validity;
        const char* written; // "" for no data file
        const char* now;
        bool due;
    };
    // Data of 10:00 with "3 hour" is valid to 13:00, so 12:59 is too early and 13:01 is due. "1
    // day" publishes at midnight, so the same data waits until 5/11 0:00. In the last row the
    // validity ended at 11:00, but the publication is still an hour ahead at 23:00.
    const Case cases[] = {
        {"unselected, no data", false, "", "", "", "2003/5/10 12:00", false},
        {"unselected, old data", false, "1 day", "1 hour", "2003/5/1", "2003/5/10 12:00", false},
        {"no rule, fresh data", true, "", "", "2003/5/10 11:59", "2003/5/10 12:00", true},
        {"no data", true, "1 day", "1 hour", "", "2003/5/10 12:00", true},
        {"validity running", true, "", "3 hour", "2003/5/10 10:00", "2003/5/10 12:59", false},
        {"validity over", true, "", "3 hour", "2003/5/10 10:00", "2003/5/10 13:01", true},
        {"before the publication", true, "1 day", "", "2003/5/10 10:00", "2003/5/10 23:59", false},
        {"after the publication", true, "1 day", "", "2003/5/10 10:00", "2003/5/11 0:01", true},
        // Written 23:30: published at 00:00, valid to 00:30; both must pass.
        {"published, still valid", true, "1 day", "1 hour", "2003/5/10 23:30", "2003/5/11 0:20", false},
        {"published and expired", true, "1 day", "1 hour", "2003/5/10 23:30", "2003/5/11 0:31", true},
        {"expired, not published", true, "1 day", "1 hour", "2003/5/10 10:00", "2003/5/10 23:00", false},
    };
    for (const Case& c : cases) {
        // All cases use the same subscription and item names, so each needs its own root;
        // otherwise the "no data" row could find the file of an earlier row.
        feedloomtest::AppRoot root;
        root.setInstallFolder(root.path());
        GazzelCatalogue catalogue;
        auto s = subscriptionWith("news", 1);
        s->setCatalogue(&catalogue);
        GazzelItem& item = *s->item(0);
        item.setSelected(c.selected);
        item.setPeriodicity(ansi(c.periodicity));
        item.setValidity(ansi(c.validity));
        if (*c.written)
            feedloomtest::writeFileAt(bytesOf(item.dataFile()), "<data/>", at(c.written));
        TestClock clock(c.now);
        EXPECT_EQ(item.hasDataFile(), *c.written != 0) << c.what;
        EXPECT_EQ(item.isDue(), c.due) << c.what;
    }
}

// The name decides: the advert_ names count as advertisements in either case, and setName()
// returns false for them. Such an item is selected at once and ignores setSelected(false).
// "advertising" begins with the same six letters but is a regular item.
TEST(GazzelItem, AdvertisementItemsStaySelected)
{
    GazzelItem advert;
    EXPECT_FALSE(advert.setName(ansi("ADVERT_top")));
    EXPECT_TRUE(advert.isSelected());
    advert.setSelected(false);
    EXPECT_TRUE(advert.isSelected());

    GazzelItem regular;
    EXPECT_TRUE(regular.setName(ansi("advertising")));
    regular.setSelected(true);
    regular.setSelected(false);
    EXPECT_FALSE(regular.isSelected());
}

// Each item holds two marks, selected now and selected in the last build, and selectionChanged()
// tells whether they differ for some item. markBuilt() copies the first to the second, except for
// failed items.
TEST(GazzelSubscription, SelectionBookkeeping)
{
    auto s = subscriptionWith("news", 3);
    EXPECT_FALSE(s->hasSelectedRegularItem());
    EXPECT_FALSE(s->selectionChanged());
    s->item(0)->setSelected(true);
    s->item(1)->setSelected(true);
    s->item(1)->setFailed(true);
    EXPECT_TRUE(s->hasSelectedRegularItem());
    EXPECT_TRUE(s->selectionChanged());

    s->markBuilt();
    EXPECT_TRUE(s->item(0)->isSelectedInBuild());
    EXPECT_FALSE(s->item(1)->isSelectedInBuild()); // failed: not in the book
    EXPECT_FALSE(s->item(2)->isSelectedInBuild());
    // Items 0 and 2 now agree in both marks. Item 1 is selected but failed, so its difference
    // remains and the subscription still counts as changed.
    EXPECT_TRUE(s->selectionChanged());

    // An advertisement alone does not make the subscription wanted.
    auto adverts = std::make_unique<GazzelSubscription>();
    auto advert = std::make_unique<GazzelItem>();
    advert->setName(ansi("advert_top"));
    adverts->addItem(std::move(advert));
    // The item is selected through its name alone, so this fails if advertisements are counted.
    EXPECT_FALSE(adverts->hasSelectedRegularItem());
    EXPECT_EQ(adverts->item(0)->owner(), adverts.get());
}

TEST(GazzelSubscription, DeleteDataRemovesOnlyItsOwnFolder)
{
    feedloomtest::AppRoot root;
    root.setInstallFolder(root.path());
    GazzelCatalogue catalogue;
    const std::string data = root / "data";
    std::filesystem::create_directories(data);

    auto s = subscriptionWith("news", 2);
    s->setCatalogue(&catalogue);
    for (int i = 0; i < 2; ++i) {
        // Both marks are set alike, so selectionChanged() starts out false and the change seen
        // after deleteData() can come only from the deletion.
        s->item(i)->setSelected(true);
        s->item(i)->setSelectedInBuild(true);
    }
    platformtest::writeText(data + "/keep.txt", "x");
    feedloomtest::writeFileAt(bytesOf(s->item(0)->dataFile()), "<d/>", at("2003/1/1"));
    EXPECT_FALSE(s->selectionChanged());

    s->deleteData();
    EXPECT_FALSE(std::filesystem::exists(data + "/news"));
    EXPECT_TRUE(std::filesystem::exists(data + "/keep.txt"));
    EXPECT_FALSE(s->item(0)->isSelectedInBuild());
    // Item 1 never had a data file; its build mark is cleared all the same, while the user's
    // selection stays.
    EXPECT_FALSE(s->item(1)->isSelectedInBuild());
    EXPECT_TRUE(s->selectionChanged());

    // Without a name of its own, or with one that leads elsewhere, nothing goes.
    for (const char* name : {"", "..", "../data"}) {
        // Simply appended to the data folder, "" would name that folder itself, ".." its parent,
        // and "../data" the data folder again. Deleting any of these would take keep.txt along.
        auto other = subscriptionWith(name, 1);
        other->setCatalogue(&catalogue);
        other->deleteData();
        EXPECT_TRUE(std::filesystem::exists(data + "/keep.txt")) << name;
    }
}

} // namespace
} // namespace feedloom
