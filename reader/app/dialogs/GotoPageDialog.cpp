/*
 * Lets the user type a page number and turns it into a page from 1 to pageCount. The caller sets
 * pageCount, calls show and reads page when it returns true; onCommand hands the typed text to
 * pageFromText and closes the dialog once that gives a page.
 */
#include "reader/app/dialogs/GotoPageDialog.h"

#include "reader/app/dialogs/DialogResources.h"

#include "foundation/ui/DialogHelpers.h"
#include "platform/Window.h"

namespace reader {

namespace {
constexpr int32_t ICON = 71;
}

GotoPageDialog::GotoPageDialog() : SkinnedDialog(DIALOG_GOTO_PAGE, ICON) {}

bool GotoPageDialog::show()
{
    return run() == platform::IDOK;
}

void GotoPageDialog::initDialog()
{
    setCaption(56);
    setItemText(ID_GOTO_PAGE_LABEL, 87);
    setItemText(ID_GOTO_PAGE_GO, 69);
    foundation::String range = foundation::String::fromCString("1 - ");
    range.appendNumber(pageCount, 10);
    foundation::setDlgItemText(window, ID_GOTO_PAGE_RANGE, range);
    focusItem(ID_GOTO_PAGE_EDIT);
}

uint32_t GotoPageDialog::pageFromText(const foundation::String& text, uint32_t pageCount)
{
    const uint8_t* bytes = text.data();
    const uint32_t length = bytes ? text.byteLength() : 0;
    if (length == 0)
        return 0;
    // Digits only; the value stops growing once it passes the count, so no
    // length of text can overflow it.
    uint64_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return 0;
        // With 300 pages, "45" gives 4 and then 45; "99999" stops at 999 and is cut to 300 below.
        // With a pageCount of 0 the value never grows, so the answer is 0.
        if (value < pageCount)
            value = value * 10 + (bytes[i] - '0');
    }
    if (value == 0)
        return 0;
    return value >= pageCount ? pageCount : uint32_t(value);
}

bool GotoPageDialog::onCommand(int32_t id, int32_t)
{
    if (id != ID_GOTO_PAGE_GO && id != platform::IDOK)
        return false;
    foundation::String text;
    foundation::getDlgItemText(window, ID_GOTO_PAGE_EDIT, text);
    const uint32_t chosen = pageFromText(text, pageCount);
    if (chosen != 0) {
        page = chosen;
        end(platform::IDOK);
    }
    return true;
}

} // namespace reader
