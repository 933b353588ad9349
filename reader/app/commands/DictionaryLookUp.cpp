// Looking the selected word up: the default dictionary of the global store,
// else a dictionary of the books on disk by the book's language, then its
// first index; one entry opens at once, several or none show a list.
#include "reader/app/commands/ReaderController.h"

#include "reader/app/popups/DictionaryPopupList.h"
#include "reader/app/commands/LinkFollower.h"
#include "reader/app/popups/PopupList.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/view/ReaderView.h"

#include "foundation/geometry/LinkValue.h"
#include "foundation/stores/GlobalStore.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/Location.h"

#include <string>
#include <vector>

using foundation::ByteString;

namespace reader {

namespace {

constexpr uint8_t TAG_HEADWORD_LINK = 22;
constexpr uint8_t TAG_SECONDARY_ENTRIES = 40;

std::string textOf(const ByteString& b)
{
    return std::string(b.view());
}

// The dictionary a location text names, opened without error messages.
foundation::RefPtr<engine::LibraryDocument> openDictionary(engine::DocumentLibrary& library, const ByteString& text,
                                                           const engine::Location* base)
{
    engine::Location where;
    if (text.isEmpty() || !where.parseText(text))
        return nullptr;
    const bool reported = library.setReportErrors(false);
    foundation::RefPtr<engine::LibraryDocument> document = library.find(where, base);
    library.setReportErrors(reported);
    return document;
}

bool hasFirstIndex(engine::LibraryDocument& document)
{
    int32_t master = -1;
    return document.openIndex(0, master) != nullptr;
}

// The book to try from the title index: the first of the wanted language,
// else the last of any language, else the last without one.
ByteString titleIndexChoice(const engine::TitleIndex& titles, uint32_t language)
{
    int32_t matching = -1, anyLanguage = -1, noLanguage = -1;
    for (uint32_t i = 0; i < titles.count(); ++i) {
        const uint16_t pair = titles.languagePair(i);
        if (pair == engine::NO_LANGUAGE_PAIR)
            continue;
        const uint32_t high = pair >> 8;
        if (high == language && matching < 0)
            matching = int32_t(i);
        if (high != 0)
            anyLanguage = int32_t(i);
        else
            noLanguage = int32_t(i);
    }
    const int32_t chosen = matching >= 0 ? matching : anyLanguage >= 0 ? anyLanguage : noLanguage;
    return chosen >= 0 ? titles.path(uint32_t(chosen)) : ByteString();
}

foundation::RefPtr<foundation::LinkValue> entryLink(const ByteString& dictionary, int32_t entry)
{
    foundation::RefPtr<foundation::LinkValue> link(new foundation::LinkValue);
    link->kind = LINK_INDEX_ENTRY;
    link->target = dictionary;
    link->position = entry;
    link->origin = foundation::LINK_FROM_GENERATED;
    return link;
}

// The entry a match's headword link leads to; -1 when none.
int32_t linkedEntry(engine::DictionaryIndex& index, engine::IndexEntryReader& reader, engine::IndexPosition match)
{
    if (!reader.select(match))
        reader.followEntryLink(match, TAG_HEADWORD_LINK);
    return index.entryNumber(match);
}

// The secondary entries a match lists, joined by ",".
std::string secondaryLine(engine::DictionaryIndex& index, engine::IndexEntryReader& reader,
                          const engine::IndexPosition& match)
{
    std::string line;
    uint32_t length = 0, per = 0;
    if (reader.select(match) || reader.findTag(TAG_SECONDARY_ENTRIES, length, per))
        return line;
    const uint32_t groups = reader.valueGroups(length, per) * (per ? per : 1);
    for (uint32_t i = 0; i < groups; ++i) {
        uint32_t n = 0;
        if (reader.readValues(&n, 1))
            break;
        ByteString key;
        if (!index.secondaryEntryText(int32_t(n), key) || key.isEmpty())
            continue;
        if (!line.empty())
            line += ",";
        line += textOf(key);
    }
    return line;
}

} // namespace

void ReaderController::showNoDictionary(const foundation::Rect* selected)
{
    ReaderPopups* shown = ensurePopups();
    if (!shown)
        return;
    auto* popup = new PopupList(shown);
    popup->addLine(shown->text(196), POPUP_CENTRED | POPUP_BOLD, nullptr);
    popup->addLine(shown->text(197), 0, nullptr);
    popup->addLine(shown->text(198), POPUP_CENTRED | POPUP_BOLD, nullptr);
    // Without a selection the list stands at the view's corner.
    const foundation::Rect area = view ? view->bounds() : bounds;
    popup->setCorner(selected ? foundation::Point{selected->x, selected->y} : foundation::Point{area.x, area.y});
    shown->present(popup);
}

bool ReaderController::lookUpSelection()
{
    if (!view)
        return false;
    engine::TextRange range;
    ByteString word;
    foundation::Rect selected;
    if (!view->selection(range, &word, &selected) || word.isEmpty() || !library) {
        showNoDictionary(nullptr);
        return true;
    }
    engine::DocumentSource* source = view->currentSource();
    const uint32_t language = source ? (source->languageId() & 0x3FF) : 0;
    const engine::Location* base = view->currentLocation();

    ByteString dictionaryText;
    foundation::RefPtr<engine::LibraryDocument> dictionary;
    uint32_t storedLength = 0;
    const uint8_t* stored = globalStore ? globalStore->defaultDictionary(&storedLength) : nullptr;
    if (stored && storedLength) {
        dictionaryText = ByteString(stored, storedLength);
        dictionary = openDictionary(*library, dictionaryText, base);
        // A default that no longer opens, or holds no index to look in, goes.
        if (!dictionary || !hasFirstIndex(*dictionary)) {
            dictionary = nullptr;
            globalStore->setDefaultDictionary(nullptr, 0);
        }
    }
    engine::TitleIndex& titles = library->titleIndex();
    if (!dictionary) {
        dictionaryText = titleIndexChoice(titles, language);
        dictionary = openDictionary(*library, dictionaryText, base);
    }
    if (!dictionary) {
        // The next look-up searches the disk again.
        titles.clear();
        showNoDictionary(&selected);
        return true;
    }
    int32_t master = -1;
    std::unique_ptr<engine::DictionaryIndex> index = dictionary->openIndex(0, master);
    if (!index)
        return false;
    std::vector<engine::IndexPosition> matches;
    index->findAll(word.data(), word.length(), matches);
    engine::IndexEntryReader reader(*index);
    const foundation::Point below{selected.x, selected.bottom()};
    if (matches.size() == 1) {
        const int32_t entry = linkedEntry(*index, reader, matches[0]);
        if (entry < 0)
            return false;
        foundation::RefPtr<foundation::LinkValue> link = entryLink(dictionaryText, entry);
        // The entry opens in a popup or in the view; either way it was shown.
        followLink(view->topView(), link.get(), {selected.x, selected.y});
        return true;
    }
    ReaderPopups* shown = ensurePopups();
    if (!shown)
        return false;
    auto* popup = new DictionaryPopupList(shown, appFiles);
    if (matches.empty())
        popup->addLine(shown->text(177), 0, nullptr);
    for (const engine::IndexPosition& match : matches) {
        const int32_t entry = linkedEntry(*index, reader, match);
        if (entry < 0)
            continue;
        foundation::RefPtr<foundation::LinkValue> link = entryLink(dictionaryText, entry);
        ByteString key;
        index->entryText(match, key);
        bool full = popup->addLine(textOf(key) + " ", POPUP_BOLD, link.get());
        const std::string secondary = secondaryLine(*index, reader, match);
        if (!full && !secondary.empty())
            full = popup->addLine(secondary, POPUP_ITALIC, link.get());
        // Ends the match's output line; the next match starts a new one.
        if (full || popup->addLine("\n", 0, nullptr))
            break;
    }
    popup->addIndexSearchLink(textOf(dictionaryText), textOf(word));
    popup->setCorner(below);
    popup->setDocument(dictionary.get());
    shown->present(popup);
    return true;
}

} // namespace reader
