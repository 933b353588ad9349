/*
 * Asks the user about categories through two skinned dialogs and two Yes/No boxes. A caller fills
 * a dialog's public fields, calls show and reads the answer from those fields when it returns
 * true. CategoryDialog copies the store's names into names_ and the drop-down list in the same
 * order, and on OK takes the chosen position back through names_ to the store's id. The entry
 * after the last name stands for no category.
 */
#include "reader/app/dialogs/CategoryDialogs.h"

#include "reader/app/dialogs/DialogResources.h"

#include "foundation/text/CodePage.h"
#include "foundation/ui/DialogHelpers.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"
#include "platform/Window.h"
#include "platform/controls/MessageBox.h"

#include <string>

namespace reader {

namespace {

constexpr int32_t CATEGORY_ICON = 74;
constexpr int32_t NEW_CATEGORY_ICON = 73;
constexpr int32_t NONE_TEXT = 135;

foundation::String utf16String(const std::u16string& units)
{
    foundation::String s;
    // The length is given in bytes, two for each UTF-16 unit.
    s.assign(units.data(), uint32_t(units.size() * 2), foundation::CODE_PAGE_UTF16);
    s.selectAll();
    return s;
}

bool loadAnsi(foundation::AppFiles* appFiles, int32_t n, foundation::String& out)
{
    return appFiles && appFiles->strings.loadString(out, uint32_t(n)) && out.convertToAnsi();
}

bool askYesNo(platform::HWND owner, foundation::AppFiles* appFiles, int32_t textId)
{
    foundation::String caption, text;
    // Without its texts no box is shown and the answer counts as No, so a caller that deletes on
    // true deletes nothing.
    if (!loadAnsi(appFiles, 52, caption) || !loadAnsi(appFiles, textId, text))
        return false;
    return foundation::messageBox(owner, caption, text, platform::MB_YESNO) == platform::IDYES;
}

} // namespace

CategoryDialog::CategoryDialog() : SkinnedDialog(DIALOG_BOOK_CATEGORY, CATEGORY_ICON) {}

bool CategoryDialog::show()
{
    // The object may be shown again, so both results are reset; category then holds the present
    // one unless OK changes it.
    category = currentCategory;
    deleteBook = false;
    return run() == platform::IDOK;
}

void CategoryDialog::initDialog()
{
    foundation::String caption;
    if (loadText(51, caption)) {
        foundation::String shownTitle(title);
        if (!shownTitle.isEmpty() && shownTitle.convertToAnsi()) {
            caption.appendChar(' ');
            caption.append(shownTitle);
        }
        foundation::setWindowText(window, caption);
    }
    setItemText(ID_CATEGORY_LABEL, 89);
    setItemText(ID_CATEGORY_SIZE_LABEL, 88);
    setItemText(platform::IDOK, 70);
    setItemText(ID_CATEGORY_DELETE, 67);
    // The added 1 keeps a small book from showing 0: 500 bytes give 1, 1500 give 2 and exactly
    // 2048 give 3.
    std::string sizeText = std::to_string(bookSize / 1024 + 1);
    foundation::String unit;
    if (loadText(90, unit) && unit.data())
        sizeText += " " + std::string(reinterpret_cast<const char*>(unit.data()), unit.byteLength());
    foundation::String size;
    size.assign(sizeText.data(), uint32_t(sizeText.size()), foundation::ansiCodePage());
    size.selectAll();
    foundation::setDlgItemText(window, ID_CATEGORY_SIZE, size);

    names_.clear();
    int32_t selected = -1;
    if (globalStore) {
        for (uint32_t id = globalStore->firstCategory(); id != foundation::RECORD_NONE;
             id = globalStore->nextCategory()) {
            uint32_t count = 0;
            const char16_t* units = globalStore->categoryName(id, &count);
            // A category without a name still gets an empty entry, since list positions must match
            // names_.
            names_.emplace_back(units ? std::u16string(units, count) : std::u16string());
            if (int32_t(id) == currentCategory && currentCategory != NO_CATEGORY)
                selected = int32_t(names_.size()) - 1;
        }
    }
    for (const std::u16string& n : names_) {
        foundation::String shown = utf16String(n);
        foundation::addComboString(window, ID_DIRECTION_OR_CATEGORY, shown);
    }
    foundation::String none;
    if (!loadText(NONE_TEXT, none))
        none = foundation::String::fromCString("-");
    foundation::addComboString(window, ID_DIRECTION_OR_CATEGORY, none);
    // With three names the entry for none is number 3, which is names_.size(), so it is selected
    // when the current category was not met.
    foundation::setComboSelection(window, ID_DIRECTION_OR_CATEGORY, selected < 0 ? int32_t(names_.size()) : selected);
}

bool CategoryDialog::onCommand(int32_t id, int32_t)
{
    if (id == ID_CATEGORY_DELETE) {
        // Ends with IDOK so that show answers true; category still holds the current one, so the
        // caller must look at deleteBook.
        deleteBook = true;
        end(platform::IDOK);
        return true;
    }
    if (id != platform::IDOK)
        return false;
    const int32_t index = foundation::getComboSelection(window, ID_DIRECTION_OR_CATEGORY);
    // Stays so for the last entry and for an index of -1, when nothing is selected.
    category = NO_CATEGORY;
    // Looked up by the store's own name: the list shows it in the ANSI page,
    // which may not spell it.
    if (globalStore && index >= 0 && size_t(index) < names_.size()) {
        const std::u16string& n = names_[size_t(index)];
        category = int32_t(globalStore->findCategory(n.data(), uint32_t(n.size())));
    }
    end(platform::IDOK);
    return true;
}

NewCategoryDialog::NewCategoryDialog() : SkinnedDialog(DIALOG_NEW_CATEGORY, NEW_CATEGORY_ICON) {}

bool NewCategoryDialog::show()
{
    return run() == platform::IDOK;
}

void NewCategoryDialog::initDialog()
{
    setCaption(53);
    // The label has id -1 in the dialog's table.
    setItemText(-1, 92);
    setItemText(platform::IDOK, 70);
    focusItem(ID_NEW_CATEGORY_EDIT);
}

bool NewCategoryDialog::onCommand(int32_t id, int32_t)
{
    if (id != platform::IDOK)
        return false;
    foundation::String typed;
    foundation::getDlgItemText(window, ID_NEW_CATEGORY_EDIT, typed);
    // An empty name leaves the dialog open; the command still counts as handled.
    if (!typed.isEmpty()) {
        name = typed;
        end(platform::IDOK);
    }
    return true;
}

bool confirmDeleteCategory(platform::HWND owner, foundation::AppFiles* appFiles)
{
    return askYesNo(owner, appFiles, 141);
}

bool confirmDeleteAnnotation(platform::HWND owner, foundation::AppFiles* appFiles)
{
    return askYesNo(owner, appFiles, 142);
}

} // namespace reader
