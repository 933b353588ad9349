// Fonts and text need Qt's application object; the window system's host
// makes the one application of the process (on its own GUI thread, offscreen
// without a display), so drawing asks it rather than making a second kind.
#include "platform/gfx/GuiApplication.h"

#include "platform/ui/QtHost.h"

namespace platform {

void ensureGuiApplication()
{
    ui::QtHost::start();
}

} // namespace platform
