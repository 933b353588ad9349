// The look every modal dialog of the reader shares: no caption bar, a white
// client area under a drawn frame with a wide left band that carries the
// dialog's picture, a close picture at the top right, and the background
// that drags the dialog. The dialog's texts come from the interface store;
// the resource texts are only placeholders.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/core/RefCounted.h"
#include "foundation/text/String.h"
#include "platform/controls/ControlTypes.h"

#include <cstdint>
#include <memory>

namespace foundation {
class AppFiles;
class Canvas;
class FontNameTable;
} // namespace foundation

namespace platform {
class Surface;
}

namespace engine {
class DocumentLibrary;
class PictureObject;
} // namespace engine

namespace reader {

// Library picture of the close box at the top right.
constexpr int32_t DIALOG_CLOSE_PICTURE = 69;

// The font-name table of a dialog's canvas, which draws only rectangles and
// pictures: the table only has to exist.
std::unique_ptr<foundation::FontNameTable> makeDialogFontNames();

class SkinnedDialog {
public:
    SkinnedDialog(int32_t templateId, int32_t iconNumber);
    virtual ~SkinnedDialog();
    SkinnedDialog(const SkinnedDialog&) = delete;
    SkinnedDialog& operator=(const SkinnedDialog&) = delete;

    // Inputs of every dialog: the owner, the rectangle (in the owner's
    // client coordinates) the dialog is centred in, the interface store's
    // files and the library the pictures come from.
    platform::HWND owner = nullptr;
    foundation::Rect rect;
    foundation::AppFiles* appFiles = nullptr;
    engine::DocumentLibrary* library = nullptr;

    // While the dialog is open.
    platform::HWND window = nullptr;
    const foundation::Rect& closeRect() const { return closeRect_; }
    const foundation::Rect& iconRect() const { return iconRect_; }

protected:
    // Runs the dialog; answers its end result (-1: it could not be made).
    platform::INT_PTR run();
    // Makes the dialog modeless; the caller runs the loop until ended(),
    // then destroys the window. Null when it could not be made.
    platform::HWND create();
    bool ended() const { return ended_; }
    // WM_CTLCOLORSTATIC of a control, before the white background.
    virtual void staticColour(platform::HWND /*control*/, platform::Surface& /*dc*/) {}
    // WM_INITDIALOG after centring: the dialog's texts and inputs.
    virtual void initDialog() = 0;
    // WM_COMMAND; true when the dialog took it.
    virtual bool onCommand(int32_t id, int32_t code) = 0;

    // Text n of the interface store in the ANSI page; false when missing.
    bool loadText(int32_t n, foundation::String& out) const;
    // A missing text leaves the control's own.
    void setItemText(int32_t control, int32_t textId);
    void setCaption(int32_t textId);
    void focusItem(int32_t control);
    void end(platform::INT_PTR result);

private:
    static platform::INT_PTR dialogProc(platform::HWND dialog, platform::UINT message, platform::WPARAM wParam,
                                        platform::LPARAM lParam);
    platform::INT_PTR handle(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
    void centre();
    foundation::Canvas* ensureCanvas();
    void paintFrame();
    bool overPicture(const foundation::Point& p) const;
    platform::INT_PTR answer(platform::LRESULT result);

    int32_t templateId_;
    int32_t iconNumber_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    foundation::Rect closeRect_;
    foundation::Rect iconRect_;
    foundation::Color fillColor_;
    foundation::RefPtr<engine::PictureObject> iconPicture_;
    foundation::RefPtr<engine::PictureObject> closePicture_;
    bool picturesMade_ = false;
    bool modeless_ = false;
    bool ended_ = false;
    // The canvas draws no text; its table only has to exist.
    std::unique_ptr<foundation::FontNameTable> fontNames_;
    std::unique_ptr<foundation::Canvas> canvas_;
};

} // namespace reader
