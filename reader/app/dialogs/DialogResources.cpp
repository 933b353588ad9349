// Positions in dialog units. The controls keep clear of the 46-pixel left
// band and of the close picture at the top right, which the frame paints.
#include "reader/app/dialogs/DialogResources.h"

#include "platform/controls/Dialog.h"

#include <mutex>

namespace reader {

using namespace platform;

namespace {

// Labels have no WS_TABSTOP, so the Tab key passes over them; the other styles here have it.
constexpr uint32_t LABEL = SS_LEFT;
constexpr uint32_t EDIT = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr uint32_t BUTTON = WS_TABSTOP | BS_PUSHBUTTON;
// Enter presses the button with this style; each table below has one.
constexpr uint32_t DEFAULT_BUTTON = WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr uint32_t CHECK = WS_TABSTOP | BS_AUTOCHECKBOX;
// The user can pick an entry but not type one. There is no CBS_SORT, so entries stay in the order
// they were added; CategoryDialog needs this to use the selected position as an index into its
// names.
constexpr uint32_t DROP_LIST = WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL;

DialogTemplate skinned(int32_t id, const char* caption, int16_t cx, int16_t cy, std::vector<DialogItemTemplate> items)
{
    DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.cx = cx;
    t.cy = cy;
    // No caption bar: the frame is drawn and the background drags.
    t.style = WS_POPUP;
    t.items = std::move(items);
    return t;
}

// The options dialog has no frame; the layout moves every control when it
// opens, so these positions only order the controls.
void registerOptions()
{
    DialogTemplate t;
    t.id = DIALOG_OPTIONS;
    t.caption = "Options";
    t.cx = 200;
    t.cy = 180;
    t.style = WS_POPUP;
    // The helpers fix the columns: labels and boxes start at 10 and combos at 100, so a row is
    // given by its y alone.
    auto label = [](int32_t id, const char* text, int16_t y) {
        return dialogItem(ControlKind::Static, id, text, 10, y, 80, 10, LABEL);
    };
    auto combo = [](int32_t id, int16_t y) { return dialogItem(ControlKind::ComboBox, id, "", 100, y, 90, 80, DROP_LIST); };
    auto box = [](int32_t id, const char* text, int16_t y) {
        return dialogItem(ControlKind::Button, id, text, 10, y, 180, 10, CHECK);
    };
    // Rows start again at 20 after the "Bitmap font" box and after the "Highlights" label, so the
    // three groups overlap here until the layout moves them. The Tab key follows the order of this
    // list, so a new control belongs next to its neighbours on the screen.
    t.items = {
        label(ID_OPTIONS_TAB_TEXT, "Text", 4),
        label(ID_OPTIONS_TAB_COLOURS, "Colours", 4),
        label(ID_OPTIONS_TAB_LAYOUT, "Layout", 4),
        label(ID_OPTIONS_SIZE_LABEL, "Size", 20),
        combo(ID_OPTIONS_SIZE, 20),
        label(ID_OPTIONS_FAMILY_LABEL, "Font", 34),
        combo(ID_OPTIONS_FAMILY, 34),
        label(ID_OPTIONS_DICTIONARY_LABEL, "Dictionary", 48),
        combo(ID_OPTIONS_DICTIONARY, 48),
        box(ID_OPTIONS_TURN_PAGE, "Turn page", 62),
        box(ID_OPTIONS_BITMAP_FONT, "Bitmap font", 76),
        label(ID_OPTIONS_BACKGROUND_LABEL, "Background", 20),
        label(ID_OPTIONS_TEXT_LABEL, "Text", 34),
        label(ID_OPTIONS_MODIFY_LABEL, "Annotations", 48),
        label(ID_OPTIONS_HIGHLIGHT_LABEL, "Highlights", 62),
        label(ID_OPTIONS_COLUMNS_LABEL, "Columns", 20),
        combo(ID_OPTIONS_COLUMNS, 20),
        box(ID_OPTIONS_MARGINS, "Margins", 34),
        box(ID_OPTIONS_JUSTIFY, "Justify", 48),
        box(ID_OPTIONS_START_LIBRARY, "Library", 62),
        dialogItem(ControlKind::Button, IDOK, "OK", 146, 160, 44, 13, DEFAULT_BUTTON),
    };
    registerDialogTemplate(t);
}

// Ids need to be unique within one table, not across them: 1019 is both ID_DIRECTION_OR_CATEGORY
// and ID_OPTIONS_SIZE, and 1043 is both ID_CATEGORY_DELETE and ID_OPTIONS_TURN_PAGE.
void registerAll()
{
    // The Go button has its own id instead of IDOK, so GotoPageDialog::onCommand takes both. The
    // "1 - " is a placeholder that initDialog replaces with the full range.
    registerDialogTemplate(skinned(DIALOG_GOTO_PAGE, "Go to page", 170, 44,
        {
            dialogItem(ControlKind::Static, ID_GOTO_PAGE_LABEL, "Page:", 40, 10, 56, 10, LABEL),
            dialogItem(ControlKind::Edit, ID_GOTO_PAGE_EDIT, "", 98, 8, 40, 12, EDIT),
            dialogItem(ControlKind::Static, ID_GOTO_PAGE_RANGE, "1 - ", 40, 27, 66, 10, LABEL),
            dialogItem(ControlKind::Button, ID_GOTO_PAGE_GO, "Go", 110, 25, 40, 13, DEFAULT_BUTTON),
        }));
    registerDialogTemplate(skinned(DIALOG_BOOKMARK_TEXT, "Bookmark", 200, 56,
        {
            dialogItem(ControlKind::Static, ID_BOOKMARK_LABEL, "Name:", 40, 8, 130, 10, LABEL),
            dialogItem(ControlKind::Edit, ID_BOOKMARK_EDIT, "", 40, 20, 150, 12, EDIT),
            dialogItem(ControlKind::Button, IDOK, "OK", 96, 37, 44, 13, DEFAULT_BUTTON),
            dialogItem(ControlKind::Button, IDCANCEL, "Cancel", 146, 37, 44, 13, BUTTON),
        }));
    // The EDIT style is not used here: its ES_AUTOHSCROLL would stop a multiline field from
    // wrapping lines. ES_WANTRETURN makes Enter start a new line in the note instead of pressing
    // OK.
    registerDialogTemplate(skinned(DIALOG_NOTE_TEXT, "Note", 220, 96,
        {
            dialogItem(ControlKind::Edit, ID_NOTE_EDIT, "", 40, 20, 170, 52,
                       WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN),
            dialogItem(ControlKind::Button, IDOK, "OK", 116, 78, 44, 13, DEFAULT_BUTTON),
            dialogItem(ControlKind::Button, IDCANCEL, "Cancel", 166, 78, 44, 13, BUTTON),
        }));
    // A combo's height includes its dropped list, so 60 units from y 40 reach past the controls
    // below, which are covered only while the list is open.
    registerDialogTemplate(skinned(DIALOG_SEARCH, "Search", 220, 96,
        {
            dialogItem(ControlKind::Static, ID_SEARCH_LABEL, "Find:", 40, 10, 30, 10, LABEL),
            dialogItem(ControlKind::Edit, ID_SEARCH_TEXT, "", 72, 8, 120, 12, EDIT),
            dialogItem(ControlKind::Button, ID_SEARCH_MATCH_CASE, "Match case", 40, 26, 80, 10, CHECK),
            dialogItem(ControlKind::Button, ID_SEARCH_WHOLE_WORDS, "Whole words", 124, 26, 86, 10, CHECK),
            dialogItem(ControlKind::Static, ID_SEARCH_DIRECTION_LABEL, "Direction:", 40, 42, 40, 10, LABEL),
            dialogItem(ControlKind::ComboBox, ID_DIRECTION_OR_CATEGORY, "", 82, 40, 80, 60, DROP_LIST),
            dialogItem(ControlKind::Button, ID_SEARCH_ANNOTATIONS, "Annotations", 40, 58, 170, 10, CHECK),
            dialogItem(ControlKind::Button, ID_SEARCH_FIND, "Find", 166, 76, 44, 13, DEFAULT_BUTTON),
        }));
    // OK has the default style, so Enter in the list does not choose Delete, which sets deleteBook
    // in CategoryDialog.
    registerDialogTemplate(skinned(DIALOG_BOOK_CATEGORY, "Category", 200, 70,
        {
            dialogItem(ControlKind::Static, ID_CATEGORY_LABEL, "Category:", 40, 10, 40, 10, LABEL),
            dialogItem(ControlKind::ComboBox, ID_DIRECTION_OR_CATEGORY, "", 82, 8, 96, 80, DROP_LIST),
            dialogItem(ControlKind::Static, ID_CATEGORY_SIZE_LABEL, "Size:", 40, 26, 40, 10, LABEL),
            dialogItem(ControlKind::Static, ID_CATEGORY_SIZE, "", 82, 26, 80, 10, LABEL),
            dialogItem(ControlKind::Button, IDOK, "OK", 96, 46, 44, 13, DEFAULT_BUTTON),
            dialogItem(ControlKind::Button, ID_CATEGORY_DELETE, "Delete", 146, 46, 44, 13, BUTTON),
        }));
    // NewCategoryDialog finds the label by its id of -1, so a second control with that id would
    // make the lookup ambiguous.
    registerDialogTemplate(skinned(DIALOG_NEW_CATEGORY, "New category", 200, 56,
        {
            dialogItem(ControlKind::Static, -1, "Name:", 40, 8, 150, 10, LABEL),
            dialogItem(ControlKind::Edit, ID_NEW_CATEGORY_EDIT, "", 40, 20, 150, 12, EDIT),
            dialogItem(ControlKind::Button, IDOK, "OK", 146, 37, 44, 13, DEFAULT_BUTTON),
        }));
    // LBS_EXTENDEDSEL lets several books be selected with Shift and Ctrl, and LBS_NOTIFY reports
    // changes of the selection to the dialog. The buttons share a right edge: 206 + 46 and 196 +
    // 56 both give 252.
    registerDialogTemplate(skinned(DIALOG_DEVICE_SYNC, "Send to device", 260, 170,
        {
            dialogItem(ControlKind::Static, ID_DEVICE_BOOKS_LABEL, "Books:", 40, 8, 180, 10, LABEL),
            dialogItem(ControlKind::ListBox, ID_DEVICE_BOOKS, "", 40, 20, 160, 84,
                       WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_HASSTRINGS),
            dialogItem(ControlKind::Button, ID_DEVICE_ADD, "Add...", 206, 20, 46, 13, BUTTON),
            dialogItem(ControlKind::Button, ID_DEVICE_REMOVE, "Remove", 206, 37, 46, 13, BUTTON),
            dialogItem(ControlKind::ComboBox, ID_DEVICE_CARD, "", 40, 110, 90, 50, DROP_LIST),
            dialogItem(ControlKind::Static, ID_DEVICE_FREE_LABEL, "Free space:", 40, 128, 100, 10, LABEL),
            dialogItem(ControlKind::Static, ID_DEVICE_FREE, "", 142, 128, 110, 10, LABEL),
            dialogItem(ControlKind::Static, ID_DEVICE_LEFT_LABEL, "Space left:", 40, 140, 100, 10, LABEL),
            dialogItem(ControlKind::Static, ID_DEVICE_LEFT, "", 142, 140, 110, 10, LABEL),
            dialogItem(ControlKind::Button, IDOK, "Synchronize", 196, 153, 56, 13, DEFAULT_BUTTON),
        }));
    registerOptions();
}

} // namespace

void registerReaderDialogs()
{
    static std::once_flag once;
    // A caller that comes while another thread is registering waits until it is done, so the
    // tables are there when this returns. If registerAll throws, the flag stays unset and the next
    // call runs it again from the start.
    std::call_once(once, registerAll);
}

} // namespace reader
