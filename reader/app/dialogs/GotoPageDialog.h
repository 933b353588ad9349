// The go-to-page dialog: a page number between 1 and the page count.
#pragma once

#include "reader/app/dialogs/SkinnedDialog.h"

namespace reader {

class GotoPageDialog final : public SkinnedDialog {
public:
    GotoPageDialog();
    // True when a page was chosen.
    bool show();

    uint32_t pageCount = 0;
    uint32_t page = 0;

    // What the dialog reads from the page field: the page, or 0 when the
    // text is empty, not a number or 0 (the dialog stays open then). A
    // number at or above the count, however long, is the last page.
    static uint32_t pageFromText(const foundation::String& text, uint32_t pageCount);

protected:
    void initDialog() override;
    bool onCommand(int32_t id, int32_t code) override;
};

} // namespace reader
