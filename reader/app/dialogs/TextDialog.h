// The bookmark-name dialog (kind 0) and the note-text dialog (kind 1): one
// text offered and, on OK, taken back as it was edited.
#pragma once

#include "reader/app/dialogs/SkinnedDialog.h"

#include "foundation/text/ByteString.h"

namespace reader {

enum TextDialogKind : int32_t { TEXT_DIALOG_BOOKMARK = 0, TEXT_DIALOG_NOTE = 1 };

class TextDialog final : public SkinnedDialog {
public:
    explicit TextDialog(int32_t kind);
    // True on OK, with the edited text in text (ANSI bytes both ways).
    bool show();

    foundation::ByteString text;

protected:
    void initDialog() override;
    bool onCommand(int32_t id, int32_t code) override;

private:
    int32_t edit() const;
    int32_t kind_;
};

} // namespace reader
