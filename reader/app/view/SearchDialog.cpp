/*
 * Runs searches from a dialog that remembers its place between presses of Find. The caller sets
 * the view, engine and position and then calls show(); find() reads the controls, asks the engine
 * for one hit, shows it in the view and stores where the next press continues. When the
 * annotations box is checked, find() first lets switchToAnnotations() put in an engine that the
 * dialog owns until show() ends.
 */
#include "reader/app/view/SearchDialog.h"

#include "reader/app/dialogs/DialogResources.h"
#include "reader/app/view/ReaderView.h"

#include "foundation/ui/DialogHelpers.h"
#include "platform/Window.h"
#include "reader/engine/search/TextSearchEngine.h"

namespace reader {

namespace {
constexpr int32_t ICON = 70;
constexpr int32_t FIRST_DIRECTION_TEXT = 231;
} // namespace

SearchDialog::SearchDialog() : SkinnedDialog(DIALOG_SEARCH, ICON) {}

// Defined here because the owned engine is an incomplete type in the header.
SearchDialog::~SearchDialog() = default;

bool SearchDialog::show()
{
    engine::TextSearchEngine* given = engine;
    const platform::INT_PTR result = run();
    // The given engine is put back before the owned one is freed, so the public pointer is not
    // left on a freed engine.
    engine = given;
    ownedEngine_.reset();
    return result == platform::IDOK;
}

void SearchDialog::initDialog()
{
    setCaption(55);
    setItemText(ID_SEARCH_LABEL, 81);
    setItemText(ID_SEARCH_MATCH_CASE, 94);
    setItemText(ID_SEARCH_WHOLE_WORDS, 95);
    setItemText(ID_SEARCH_FIND, 68);
    setItemText(ID_SEARCH_DIRECTION_LABEL, 235);
    setItemText(ID_SEARCH_ANNOTATIONS, 190);
    for (int32_t d = engine::SEARCH_FROM_START; d <= engine::SEARCH_FROM_END; ++d) {
        foundation::String text;
        if (loadText(FIRST_DIRECTION_TEXT + d, text))
            foundation::addComboString(window, ID_DIRECTION_OR_CATEGORY, text);
    }
    foundation::setComboSelection(window, ID_DIRECTION_OR_CATEGORY, engine::SEARCH_FORWARD);
    focusItem(ID_SEARCH_TEXT);
}

bool SearchDialog::onCommand(int32_t id, int32_t)
{
    // Enter arrives as IDOK; treating it as Find keeps it from ending the dialog.
    if (id != ID_SEARCH_FIND && id != platform::IDOK)
        return false;
    find();
    return true;
}

void SearchDialog::switchToAnnotations()
{
    if (!view)
        return;
    // The document left stays alive while the view changes over.
    foundation::RefPtr<engine::LibraryDocument> previous(view->currentDocument());
    if (!view->navigate(foundation::ByteString::fromCString("oeb:bookmarks")))
        return;
    ownedEngine_ = view->createSearchEngine();
    engine = ownedEngine_.get();
    position = 0;
    // Unchecked so the next press searches on instead of navigating again.
    foundation::checkDlgButton(window, ID_SEARCH_ANNOTATIONS, false);
}

void SearchDialog::find()
{
    if (foundation::isDlgButtonChecked(window, ID_SEARCH_ANNOTATIONS))
        switchToAnnotations();
    foundation::String typed;
    foundation::getDlgItemText(window, ID_SEARCH_TEXT, typed);
    if (typed.isEmpty() || !typed.data())
        return;
    const foundation::ByteString pattern(typed.data(), typed.byteLength());
    const bool wholeWords = foundation::isDlgButtonChecked(window, ID_SEARCH_WHOLE_WORDS);
    const bool matchCase = foundation::isDlgButtonChecked(window, ID_SEARCH_MATCH_CASE);
    int32_t direction = foundation::getComboSelection(window, ID_DIRECTION_OR_CATEGORY);
    if (direction < engine::SEARCH_FROM_START || direction > engine::SEARCH_FROM_END)
        direction = engine::SEARCH_FORWARD;
    const bool forward = engine::isForwardSearch(direction);
    // With the position at 500, a forward search is given 500 to no limit and a backward one 0 to
    // 500.
    uint32_t start = forward ? position : 0;
    uint32_t limit = forward ? engine::SEARCH_NO_LIMIT : position;
    uint32_t hit = 0;
    if (engine && engine->find(pattern, start, limit, hit, !matchCase, wholeWords, direction)) {
        foundation::setComboSelection(window, ID_DIRECTION_OR_CATEGORY, direction);
        // The bound that moves with the direction is kept: start going forward, limit going
        // backward.
        position = forward ? start : limit;
        if (view)
            view->gotoPosition(hit);
        return;
    }
    foundation::String caption, text;
    if (loadText(60, caption) && loadText(143, text))
        foundation::messageBox(window, caption, text, platform::MB_ICONINFORMATION);
}

} // namespace reader
