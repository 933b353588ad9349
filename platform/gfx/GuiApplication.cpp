// The on-demand Qt application for drawing and fonts without a window.
#include "platform/gfx/GuiApplication.h"

#include <QApplication>
#include <QByteArray>

#include <mutex>

namespace platform {

void ensureGuiApplication()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication::instance())
            return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "inkvale";
        static char* argv[] = {name, nullptr};
        // Lives as long as the process; Qt wants argc and argv to outlive it.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    });
}

} // namespace platform
