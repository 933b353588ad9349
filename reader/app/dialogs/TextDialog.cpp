/*
 * Offers one text in an edit control and takes it back only on OK. show() blocks in the base's
 * run(); meanwhile initDialog() fills the control from text and onCommand() reads it back. kind_
 * selects template, caption and edit control, so the three have to agree.
 */
#include "reader/app/dialogs/TextDialog.h"

#include "reader/app/dialogs/DialogResources.h"

#include "foundation/text/CodePage.h"
#include "foundation/ui/DialogHelpers.h"
#include "platform/Window.h"

namespace reader {

namespace {
constexpr int32_t ICON = 72;
constexpr int32_t BOOKMARK_CAPTION = 50;
constexpr int32_t NOTE_CAPTION = 296;
} // namespace

TextDialog::TextDialog(int32_t kind)
    : SkinnedDialog(kind == TEXT_DIALOG_NOTE ? DIALOG_NOTE_TEXT : DIALOG_BOOKMARK_TEXT, ICON), kind_(kind)
{
}

bool TextDialog::show()
{
    return run() == platform::IDOK;
}

int32_t TextDialog::edit() const
{
    return kind_ == TEXT_DIALOG_NOTE ? ID_NOTE_EDIT : ID_BOOKMARK_EDIT;
}

void TextDialog::initDialog()
{
    setCaption(kind_ == TEXT_DIALOG_NOTE ? NOTE_CAPTION : BOOKMARK_CAPTION);
    if (kind_ != TEXT_DIALOG_NOTE)
        setItemText(ID_BOOKMARK_LABEL, 73);
    setItemText(platform::IDOK, 63);
    foundation::String shown;
    shown.assign(text.data(), text.length(), foundation::ansiCodePage());
    // The whole text is selected, so typing replaces it.
    shown.selectAll();
    foundation::setDlgItemText(window, edit(), shown);
    focusItem(edit());
}

bool TextDialog::onCommand(int32_t id, int32_t)
{
    // The base turns an untaken IDCANCEL into an end with 0, leaving text unchanged.
    if (id != platform::IDOK)
        return false;
    foundation::String edited;
    foundation::getDlgItemText(window, edit(), edited);
    // Read before end(), while the control still exists.
    text = foundation::ByteString(edited.data(), edited.data() ? edited.byteLength() : 0);
    end(platform::IDOK);
    return true;
}

} // namespace reader
