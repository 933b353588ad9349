// The cart commands of the reader's own pages over the interaction log's
// cart list: what add says, what remove and reset reload, and the address
// submit goes to.
#include "reader/app/commands/CommandLink.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/geometry/LinkValue.h"
#include "platform/DialogTesting.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/InteractionLog.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pt = platform::testing;
namespace et = engine::testing;

namespace {

class CartCommands : public readerapptest::StartedReaderTest {
protected:
    void SetUp() override
    {
        openStarted();
        // The cart page is a small book; each build of it is counted.
        pagePath = root / "cart.prc";
        et::BookSpec spec;
        spec.text = "<html><body><p>The cart.</p></body></html>";
        ASSERT_TRUE(et::writeFile(pagePath, et::buildBook(spec).file));
        // The builder is asked for ordinary files too. Those go straight to the library and leave
        // no mark in asked.
        session.library->setPageBuilder([this](engine::DocumentLibrary& library, engine::Location& location) {
            if (!location.isInternal())
                return library.openFile(location);
            asked.emplace_back(location.text.view());
            // The small book is opened through a location of its own, which leaves the asked one
            // internal. The submit test relies on this when it finds PAGE_CART as the current
            // location.
            engine::Location file;
            file.text = bytes(pagePath);
            return library.openFile(file);
        });
        ASSERT_TRUE(view->navigate(bytes("oeb:cart")));
        // Opening the page above already built it once. Clearing lets the tests count from zero.
        asked.clear();
    }
    // A script of the reader's own pages.
    bool run(const std::string& script)
    {
        return runScript(*view, bytes(script), foundation::Point{}, foundation::LINK_FROM_GENERATED);
    }
    // Gives a reference into the log, so tests see and change the live list and not a copy.
    engine::CartList& cart(const char* name) { return *session.interactionLog->cartList(bytes(name)); }

    std::string pagePath;
    std::vector<std::string> asked; // queries of the internal pages built
};

TEST_F(CartCommands, AddKeepsOneEntryAndSaysSoEachTime)
{
    for (const char* list : {"interactions", "shopping"}) {
        SCOPED_TRACE(list);
        // The log has one list, named on its first use: named here for each case.
        session.interactionLog->cartList(bytes(list))->name = bytes(list);
        // Both cases work on the same list, so the entry left by the first must go before the
        // second counts.
        cart(list).clearEntries();
        pt::installResponder({pt::ScriptedAnswer{}, pt::ScriptedAnswer{}});
        EXPECT_TRUE(controller->cartAdd(bytes(list), bytes("x")));
        // Adding the same item again still succeeds and still shows its box, but the list keeps
        // one entry.
        EXPECT_TRUE(controller->cartAdd(bytes(list), bytes("x")));
        ASSERT_EQ(cart(list).entries.size(), 1u);
        const std::vector<pt::RecordedDialog> boxes = pt::recordedDialogs();
        ASSERT_EQ(boxes.size(), 2u);
        // The name of the list picks the text: "interactions" has its own, another name gets the
        // general one.
        const std::string said = std::string(list) == "interactions" ? "The words were added to the interaction list."
                                                                     : "The item was added to the list.";
        for (const pt::RecordedDialog& box : boxes) {
            EXPECT_EQ(box.caption, "Inkvale Reader");
            EXPECT_EQ(box.text, said);
            EXPECT_NE(box.type & platform::MB_ICONINFORMATION, 0u);
        }
    }
}

TEST_F(CartCommands, ResetAndRemoveReloadOnlyWhatChanged)
{
    // Nothing to clear still counts as success.
    EXPECT_TRUE(controller->cartReset(foundation::ByteString()));
    EXPECT_TRUE(asked.empty()) << "an empty list is not reloaded";
    pt::installResponder({pt::ScriptedAnswer{}, pt::ScriptedAnswer{}});
    // The script's result is not looked at, since cart.add answers false even when it reaches its
    // handler. The entries are checked instead. The two scripted answers serve the boxes of the
    // two adds.
    run("cart.add('a')");
    run("cart.add('b')");
    ASSERT_EQ(cart("").entries.size(), 2u);
    // With two entries the valid numbers are 0 and 1. A number past the end or below zero is
    // refused and reloads nothing.
    EXPECT_FALSE(controller->cartRemove(foundation::ByteString(), 5));
    EXPECT_FALSE(controller->cartRemove(foundation::ByteString(), -1));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(controller->cartRemove(foundation::ByteString(), 0));
    EXPECT_EQ(asked.size(), 1u);
    ASSERT_EQ(cart("").entries.size(), 1u);
    // Numbers count from 0, so removing 0 takes "a" and leaves "b".
    EXPECT_EQ(cart("").entries[0].view(), "b");
    EXPECT_TRUE(controller->cartReset(foundation::ByteString()));
    // The count runs on from the removal: one reload then, one more now.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(cart("").entries.empty());
}

TEST_F(CartCommands, SubmitGoesToTheCartPageWithTheTitleEncoded)
{
    // Only the exact name "interactions" is accepted. Another list, or the same name with a
    // capital, is refused before any page is built.
    EXPECT_FALSE(controller->cartSubmit(bytes("shopping"), bytes("t")));
    EXPECT_FALSE(controller->cartSubmit(bytes("Interactions"), bytes("t")));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(controller->cartSubmit(bytes("interactions"), bytes("a&name=b")));
    ASSERT_EQ(asked.size(), 1u);
    // The & and = of the title become %26 and %3D. Unencoded, "a&name=b" would end the title at
    // "a" and add a second name to the query.
    EXPECT_EQ(asked[0], "?name=interactions&action=submit&title=a%26name%3Db");
    EXPECT_EQ(view->currentLocation()->id, engine::PAGE_CART);
}

} // namespace
