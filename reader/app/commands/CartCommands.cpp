// The cart commands of links and pages over the interaction log's one cart
// list: add (with a message), remove, reset and submit to the cart page.
#include "reader/app/commands/ReaderController.h"

#include "reader/app/view/ReaderView.h"

#include "foundation/ui/DialogHelpers.h"
#include "platform/controls/ControlTypes.h"
#include "reader/engine/library/InteractionLog.h"

using foundation::ByteString;

namespace reader {

namespace {

constexpr const char* INTERACTIONS = "interactions";

bool isInteractions(const ByteString& name)
{
    return name.view() == INTERACTIONS;
}

} // namespace

bool ReaderController::cartAdd(const ByteString& name, const ByteString& item)
{
    engine::CartList* list = interactionLog ? interactionLog->cartList(name) : nullptr;
    if (!list || !list->addEntry(item))
        return false;
    // Said each time, also when the item was listed already.
    messageBox(52, isInteractions(list->name) ? 212 : 195, MESSAGE_INFORMATION);
    return true;
}

bool ReaderController::cartRemove(const ByteString& name, int32_t item)
{
    engine::CartList* list = interactionLog ? interactionLog->cartList(name) : nullptr;
    if (!list || item < 0 || !list->removeEntry(uint32_t(item)))
        return false;
    if (view)
        view->reloadDocument();
    return true;
}

bool ReaderController::cartReset(const ByteString& name)
{
    engine::CartList* list = interactionLog ? interactionLog->cartList(name) : nullptr;
    if (!list)
        return false;
    if (!list->entries.empty()) {
        list->clearEntries();
        if (view)
            view->reloadDocument();
    }
    return true;
}

bool ReaderController::cartSubmit(const ByteString& name, const ByteString& title)
{
    if (!isInteractions(name) || !view)
        return false;
    // The title is a value in the page's query: encoded, it cannot add
    // parameters of its own.
    ByteString encoded(title);
    ByteString address = ByteString::fromCString("oeb:cart?name=interactions&action=submit&title=");
    if (!encoded.urlEscape(true) || !address.append(encoded))
        return false;
    view->navigate(address);
    return true;
}

} // namespace reader
