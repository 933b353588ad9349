/*
 * Draws one colour as a framed square and lets the user change it through a palette popup. The
 * palette pointer ties the two together: it is set only while a popup is shown, which also
 * prevents a second one, and is cleared when the popup reports back.
 */
#include "reader/app/popups/ColorSwatch.h"

#include "foundation/ui/Canvas.h"
#include "platform/Window.h"

namespace reader {

ColorSwatch::~ColorSwatch()
{
    if (PalettePopup* open = palette) {
        // Cleared and detached before the delete, so that the popup cannot report to a swatch that
        // is being destroyed.
        palette = nullptr;
        open->dropOwner();
        delete open;
    }
}

void ColorSwatch::onColorChosen(bool ok, foundation::Color chosen)
{
    // Cleared even when nothing was picked; otherwise openPalette would refuse to open again.
    palette = nullptr;
    if (!ok)
        return;
    color = chosen;
    if (canvas)
        canvas->invalidate(nullptr);
}

bool ColorSwatch::openPalette()
{
    if (!canvas || palette || !dialog)
        return false;
    platform::RECT client{};
    platform::getClientRect(dialog, &client);
    const foundation::Rect bounds{0, 0, client.right - client.left, client.bottom - client.top};
    auto* popup = new PalettePopup(this, canvas, paletteMode);
    // One pixel right of the square: x 10 and width 15 give 26.
    popup->place(0, {x + width + 1, y}, bounds);
    if (!popup->showOverlay(true)) {
        popup->dropOwner();
        delete popup;
        return false;
    }
    palette = popup;
    return true;
}

void ColorSwatch::paint()
{
    if (!visible || !canvas)
        return;
    canvas->beginDraw();
    // The dialog's own pen and brush: black round white.
    canvas->setPenColor(foundation::Color::rgb(0, 0, 0));
    canvas->setFillColor(foundation::Color::rgb(255, 255, 255));
    // One pixel larger on each side; the colour drawn next covers all but this edge.
    canvas->drawRect({x - 1, y - 1, width + 2, height + 2}, true);
    canvas->setPenColor(color);
    canvas->setFillColor(color);
    canvas->drawRect(rect(), true);
    canvas->endDraw();
}

} // namespace reader
