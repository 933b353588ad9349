// Qt's fonts and text need an application object. Drawing code calls this
// before its first use of Qt fonts; it starts the window system's Qt host
// when nothing has made a Qt application yet.
#pragma once

namespace platform {

void ensureGuiApplication();

} // namespace platform
