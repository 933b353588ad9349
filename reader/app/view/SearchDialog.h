// The search dialog: each press of Find searches once from where the last
// hit left off and shows the hit; the dialog stays until it is closed. Its
// check box moves the search to the book's annotations page first.
#pragma once

#include "reader/app/dialogs/SkinnedDialog.h"

#include <memory>

namespace engine {
class TextSearchEngine;
}

namespace reader {

class FrameView;

class SearchDialog final : public SkinnedDialog {
public:
    SearchDialog();
    ~SearchDialog() override;
    // Runs until closed; the engine taken over from the annotations page is
    // released on the way out. True only for an OK end, which the dialog
    // has not.
    bool show();

    FrameView* view = nullptr;
    engine::TextSearchEngine* engine = nullptr; // the caller's
    uint32_t position = 0;                      // where the next search starts

protected:
    void initDialog() override;
    bool onCommand(int32_t id, int32_t code) override;

private:
    void find();
    void switchToAnnotations();
    std::unique_ptr<engine::TextSearchEngine> ownedEngine_;
};

} // namespace reader
