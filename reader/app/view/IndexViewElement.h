// The panel that browses a book's dictionary index as a list: a label and
// an edit box on top, the entry keys below, drawn like links. Typing finds
// the nearest key; keys, paging and the pointer move through the list;
// activating an entry goes to its place or opens another book there. In the
// two-stage form a filter index is listed first, and a chosen filter entry
// lists only the main-index entries it names under the filter tag.
#pragma once

#include "reader/app/view/InputControl.h"
#include "reader/app/view/ReaderView.h"

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/text/String.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace reader {

class ReaderController;

constexpr int32_t INDEX_VIEW_EDIT_ID = 20001;

enum IndexViewStage : int32_t {
    INDEX_STAGE_SINGLE = 0,
    INDEX_STAGE_FILTER_LIST = 1,
    INDEX_STAGE_FILTERED = 2,
};

class IndexViewElement final : public IndexSubView {
public:
    struct Row {
        foundation::Rect rect; // the key's own text rectangle
        engine::IndexPosition entry;
    };

    IndexViewElement(FrameView& view, ReaderController& controller);
    ~IndexViewElement() override;

    void setSingle(std::unique_ptr<engine::DictionaryIndex> index);
    void setFiltered(std::unique_ptr<engine::DictionaryIndex> main, std::unique_ptr<engine::DictionaryIndex> filter,
                     int32_t tag);
    // Filtered, with the filter entry of that number chosen at once; such a
    // panel cannot go back to the filter list.
    void openOnFilterEntry(std::unique_ptr<engine::DictionaryIndex> main,
                           std::unique_ptr<engine::DictionaryIndex> filter, int32_t tag, int32_t entry);
    // The current list's typed text: shown in the edit box, the list moved
    // to the first key equal to it or to where it would stand.
    void setText(const foundation::String& text);

    bool saveState(foundation::ByteStream& out) override;
    bool restoreState(foundation::ByteStream& in) override;

    bool isOverlay() override { return true; }
    bool showOverlay(bool show) override;
    bool isOverlayShown() override { return shown_; }
    bool hitTest(const foundation::Point& p) override { return panel_.contains(p); }
    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool leftButtonDown, const foundation::Point& p) override;
    bool onPointerUp(const foundation::Point& p) override;
    bool onInput(foundation::InputEvent& event) override;
    void paint(const foundation::Rect* dirty) override;
    void doCommand(int32_t command) override;
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override;
    bool overlaps(const foundation::Rect&) override { return true; }
    int32_t depth() override { return LOWEST_HIT_PRIORITY; }
    int32_t hitPriority() override { return LOWEST_HIT_PRIORITY; }

    // What the panel shows, for those who watch it.
    int32_t stage() const { return stage_; }
    bool preselected() const { return preselected_; }
    int32_t selectedRow() const { return state().selected; }
    engine::IndexPosition top() const { return state().top; }
    const std::vector<Row>& rows() const { return rows_; }
    int32_t rowsThatFit() const { return rowsFit_; }
    bool listEnded() const { return listEnded_; }
    bool notFound() const { return notFound_; }
    const foundation::String& text() const { return state().text; }
    const foundation::Rect& listArea() const { return listArea_; }
    platform::HWND editWindow() const { return edit_.window; }
    // The key of a row's entry (display form), empty when there is none.
    foundation::ByteString rowKey(size_t row);

private:
    struct ListState {
        engine::DictionaryIndex* index = nullptr;
        engine::IndexPosition top{1, 0};
        int32_t selected = -1;
        foundation::String text;
    };

    ListState& state() { return states_[current_]; }
    const ListState& state() const { return states_[current_]; }
    engine::DictionaryIndex* index() const { return states_[current_].index; }
    bool filtered() const { return stage_ == INDEX_STAGE_FILTERED && filterReader_; }
    bool canGoBack() const { return stage_ == INDEX_STAGE_FILTERED && !preselected_; }

    // Places the label, the edit box and the list area in the panel.
    void layoutPanel();
    // The rows from the top while whole rows fit (no drawing).
    void buildRows();
    void repaint();
    void showEditText();
    void readEditBox();
    void nextPage();
    bool previousPage();
    void moveSelection(bool down);
    void backToFilterList();
    // May end in the view opening another place, which deletes the panel:
    // nothing of it is touched after the call.
    void activate(int32_t row);
    void paintList();
    void fillListBackground(const foundation::Rect& r);
    void invertRow(int32_t row);
    void loadPicture();
    bool resourceString(int32_t id, foundation::ByteString& out) const;
    int32_t fontSize() const;
    int32_t margin() const;

    FrameView& view_;
    ReaderController& controller_;
    foundation::Canvas* canvas_ = nullptr;
    std::unique_ptr<engine::DictionaryIndex> ownedMain_;
    std::unique_ptr<engine::DictionaryIndex> ownedFilter_;
    ListState states_[2];
    int32_t current_ = 0;
    int32_t stage_ = INDEX_STAGE_SINGLE;
    int32_t filterTag_ = 0;
    std::unique_ptr<engine::IndexEntryReader> filterReader_;
    foundation::ByteString label_;
    foundation::Rect panel_;
    foundation::Point labelAt_;
    foundation::Size labelSize_;
    foundation::Rect listArea_;
    int32_t rowHeight_ = 0;
    int32_t rowsFit_ = 0;
    std::vector<Row> rows_;
    bool preselected_ = false;
    bool shown_ = false;
    bool listEnded_ = false;
    bool notFound_ = false;
    bool editUpdating_ = false;
    bool pressed_ = false;
    InputControl edit_;
    foundation::ImageBitmap picture_;
    foundation::Size pictureSize_;
    bool pictureTried_ = false;
};

} // namespace reader
