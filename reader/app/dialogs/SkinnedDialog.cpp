// The dialog object rides in DWLP_USER from WM_INITDIALOG on; every message
// is offered to the frame first, then to the dialog's own handling.
#include "reader/app/dialogs/SkinnedDialog.h"

#include "reader/app/dialogs/DialogResources.h"

#include "foundation/ui/DialogHelpers.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/ui/Canvas.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/gfx/Surface.h"
#include "reader/engine/PictureObject.h"
#include "reader/engine/library/LibraryDocument.h"

namespace reader {

using namespace platform;

namespace {

// The canvas of a dialog draws only rectangles and pictures.
class DialogFontNames final : public foundation::FontNameTable {
public:
    // Only index 1 counts as found, but the out parameters are filled for any index, so a caller
    // has to go by the return value.
    bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const override
    {
        isBitmapFont = false;
        name = "Arial";
        return index == 1;
    }
    bool clearTypeEnabled() const override { return false; }
};

// The icon cell, 4 to 42, lies inside this band, and the inner frame line starts on its last
// pixel, x 45.
constexpr int32_t BAND_WIDTH = 46;

// The two halves of lParam are signed 16-bit values. Going through int16_t keeps a point left of
// or above the origin negative: a low word of 0xFFF6 gives -10, not 65526.
foundation::Point signedPoint(LPARAM lParam)
{
    return {int16_t(loWord(uintptr_t(lParam))), int16_t(hiWord(uintptr_t(lParam)))};
}

} // namespace

std::unique_ptr<foundation::FontNameTable> makeDialogFontNames()
{
    return std::make_unique<DialogFontNames>();
}

SkinnedDialog::SkinnedDialog(int32_t templateId, int32_t iconNumber)
    : templateId_(templateId), iconNumber_(iconNumber), fillColor_(foundation::Color::rgb(238, 238, 227)),
      fontNames_(makeDialogFontNames())
{
}

// Defined here because the header only forward-declares the types its smart pointers delete.
// canvas_ is declared after fontNames_ and so is destroyed before it, while the table it was given
// still exists.
SkinnedDialog::~SkinnedDialog() = default;

// Blocks until end() closes the dialog. The object itself travels as the init parameter, which is
// how dialogProc finds it.
INT_PTR SkinnedDialog::run()
{
    registerReaderDialogs();
    const INT_PTR result =
        dialogBoxParam(nullptr, templateId_, owner, &SkinnedDialog::dialogProc, reinterpret_cast<LPARAM>(this));
    // The window is gone by now. Dropping the handle turns a late end() into a no-op, and dropping
    // the canvas makes a second run build one for its own window.
    window = nullptr;
    canvas_.reset();
    return result;
}

HWND SkinnedDialog::create()
{
    registerReaderDialogs();
    // Both flags are set before the window is made, because WM_INITDIALOG arrives inside the call
    // below and an end() from initDialog() must already take the modeless path.
    modeless_ = true;
    ended_ = false;
    return createDialogParam(nullptr, templateId_, owner, &SkinnedDialog::dialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR SkinnedDialog::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<SkinnedDialog*>(lParam);
        setWindowLongPtr(dialog, DWLP_USER, static_cast<LONG_PTR>(lParam));
        // Stored before the two calls below, since centring and the item helpers work on this
        // handle.
        self->window = dialog;
        self->centre();
        self->initDialog();
        return 1;
    }
    // Messages sent ahead of WM_INITDIALOG still find zero here and get the default handling.
    auto* self = reinterpret_cast<SkinnedDialog*>(getWindowLongPtr(dialog, DWLP_USER));
    return self ? self->handle(message, wParam, lParam) : 0;
}

// A dialog procedure's return value says only whether the message was handled; the result itself
// is passed through DWLP_MSGRESULT.
INT_PTR SkinnedDialog::answer(LRESULT result)
{
    setWindowLongPtr(window, DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
    return 1;
}

INT_PTR SkinnedDialog::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        // The default painting erases (white) and leaves the children to
        // paint themselves; the frame goes on top of the background.
        PAINTSTRUCT ps{};
        // The pair has to run although nothing is drawn between the calls: it validates the update
        // region, and without it WM_PAINT would keep coming.
        if (beginPaint(window, &ps))
            endPaint(window, &ps);
        paintFrame();
        return answer(0);
    }
    case WM_ERASEBKGND:
        if (foundation::Canvas* canvas = ensureCanvas()) {
            canvas->beginDraw();
            if (Surface* dc = canvas->surface())
                foundation::fillWithStockBrush(window, *dc, WHITE_BRUSH);
            canvas->endDraw();
        }
        // Tells the system the background is done, so the default erase does not follow.
        return answer(1);
    case WM_CTLCOLORSTATIC:
        // The hook may set colours on the surface, but the brush stays white. For the WM_CTLCOLOR
        // messages the brush is the direct return value, so answer() is not used.
        if (wParam && lParam)
            staticColour(reinterpret_cast<HWND>(lParam), *reinterpret_cast<Surface*>(wParam));
        return reinterpret_cast<INT_PTR>(getStockBrush(WHITE_BRUSH));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(getStockBrush(WHITE_BRUSH));
    case WM_MOUSEMOVE:
        if (foundation::Canvas* canvas = ensureCanvas())
            canvas->setCursor(overPicture(signedPoint(lParam)) ? 1 : 0);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // Both pictures close the dialog, with either button. The 0 comes back from run() and
        // differs from IDOK, so it counts as a cancel.
        if (overPicture(signedPoint(lParam))) {
            end(0);
            return 1;
        }
        return 0;
    case WM_NCHITTEST: {
        // Hit-test coordinates are screen ones, while the picture rectangles are compared in
        // client ones. Over a picture the default answer must stand: as a caption the spot would
        // start a drag and no client button message would reach the case above.
        POINT p{int16_t(loWord(uintptr_t(lParam))), int16_t(hiWord(uintptr_t(lParam)))};
        if (!screenToClient(window, &p) || overPicture({p.x, p.y}))
            return 0;
        return answer(HTCAPTION);
    }
    case WM_COMMAND: {
        const int32_t id = loWord(wParam);
        // The derived dialog is asked first, so it can take IDCANCEL itself; only an untaken one
        // ends the dialog with 0.
        if (onCommand(id, hiWord(wParam)))
            return 1;
        if (id == IDCANCEL) {
            end(0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Example across: rect.x 100, rect.width 800, a dialog 300 wide and the owner's left edge at 50
// give 100 + 250 + 50 = 400. Without an owner the offset stays 0 and rect counts as screen
// coordinates.
void SkinnedDialog::centre()
{
    RECT own{}, mine{};
    if (!window || !getWindowRect(window, &mine))
        return;
    if (owner)
        getWindowRect(owner, &own);
    const int32_t w = mine.right - mine.left, h = mine.bottom - mine.top;
    const int32_t x = rect.x + (rect.width - w) / 2 + own.left;
    const int32_t y = rect.y + (rect.height - h) / 2 + own.top;
    setWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Made on first use; null as long as there is no window, so callers test the result.
foundation::Canvas* SkinnedDialog::ensureCanvas()
{
    if (!canvas_ && window) {
        canvas_ = std::make_unique<foundation::Canvas>(fontNames_.get());
        canvas_->setWindow(window);
    }
    return canvas_.get();
}

void SkinnedDialog::paintFrame()
{
    RECT r{};
    foundation::Canvas* canvas = ensureCanvas();
    if (!canvas || !getWindowRect(window, &r))
        return;
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
    const int32_t w = width_, h = height_;
    // Tried once, at the first paint: the flag is set even when a picture or the library is
    // missing, so library has to be assigned before the dialog opens.
    if (!picturesMade_ && library) {
        iconPicture_ = engine::createLibraryPicture(*library, iconNumber_);
        closePicture_ = engine::createLibraryPicture(*library, DIALOG_CLOSE_PICTURE);
    }
    picturesMade_ = true;
    canvas->beginDraw();
    // Without a pen the bands are plain fills; the black pen set afterwards draws only outlines.
    canvas->setPenColor(foundation::Color{foundation::Color::NONE});
    canvas->setFillColor(fillColor_);
    for (const foundation::Rect& band :
         {foundation::Rect{0, 0, w, 5}, {0, h - 4, w, 4}, {w - 4, 0, 4, h}, {0, 0, BAND_WIDTH, h}})
        canvas->drawRect(band, true);
    canvas->setPenColor(foundation::Color::rgb(0, 0, 0));
    canvas->drawRect({0, 0, w, h}, false);
    // Ends where the right and bottom bands begin: 45 + (w - 49) is w - 4, and 4 + (h - 8) is h -
    // 4. For w = 300 the line runs from 45 to 296.
    canvas->drawRect({BAND_WIDTH - 1, 4, w - 49, h - 8}, false);
    // Emptied first and set again only after a successful draw, so a picture that did not appear
    // cannot be clicked.
    iconRect_ = closeRect_ = foundation::Rect{};
    if (iconPicture_) {
        const foundation::Rect at{4, 4, iconPicture_->natural.width, iconPicture_->natural.height};
        if (iconPicture_->draw(*canvas, at, nullptr))
            iconRect_ = at;
    }
    if (closePicture_) {
        const foundation::Rect at{w - 18, 8, closePicture_->natural.width, closePicture_->natural.height};
        if (closePicture_->draw(*canvas, at, nullptr))
            closeRect_ = at;
    }
    canvas->drawRect({4, 4, 38, 38}, false);
    canvas->endDraw();
}

// Both rectangles are empty until the first paint, so until then no point hits.
bool SkinnedDialog::overPicture(const foundation::Point& p) const
{
    return (!closeRect_.isEmpty() && closeRect_.contains(p)) || (!iconRect_.isEmpty() && iconRect_.contains(p));
}

bool SkinnedDialog::loadText(int32_t n, foundation::String& out) const
{
    // A negative number is refused before the cast, which would turn -1 into 4294967295.
    if (!appFiles || n < 0 || !appFiles->strings.loadString(out, uint32_t(n)))
        return false;
    return out.convertToAnsi();
}

void SkinnedDialog::setItemText(int32_t control, int32_t textId)
{
    foundation::String text;
    if (loadText(textId, text))
        foundation::setDlgItemText(window, control, text);
}

void SkinnedDialog::setCaption(int32_t textId)
{
    foundation::String text;
    if (loadText(textId, text))
        foundation::setWindowText(window, text);
}

void SkinnedDialog::focusItem(int32_t control)
{
    setFocus(getDlgItem(window, control));
}

void SkinnedDialog::end(INT_PTR result)
{
    if (!window)
        return;
    endDialog(window, result);
    if (modeless_) {
        // Set before the message is posted, so the loop it wakes already sees ended() as true. The
        // window stays for the caller to destroy.
        ended_ = true;
        postMessage(window, WM_NULL, 0, 0); // wakes the caller's loop
    }
}

} // namespace reader
