// Qt's fonts and text need an application object. Drawing code calls this
// before its first use of Qt; it makes one (a widgets application, with the
// offscreen platform when there is no display) only when none exists yet.
#pragma once

namespace platform {

void ensureGuiApplication();

} // namespace platform
