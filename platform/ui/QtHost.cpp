// Starting and ending the GUI thread. Without a display and without a
// chosen platform, Qt runs offscreen instead of ending the process.
#include "platform/ui/QtHost.h"

#include "platform/ui/Presenter.h"

#include <QApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform::ui {

void presenterDestroyAll(); // Presenter.cpp, on the GUI thread
void presenterScreenChanged();

namespace {

struct HostState {
    std::mutex m;
    std::condition_variable cv;
    bool tried = false;
    bool ready = false;
    bool ours = false;
    bool finished = false; // our GUI thread has left its loop
    bool chosen = false;   // the platform was not picked by start()
    QCoreApplication* app = nullptr;
    std::thread thread;
    std::atomic<pid_t> guiTid {0}; // kernel thread id; asking Qt would adopt the asking thread
};

HostState& state()
{
    static HostState* s = new HostState;
    return *s;
}

QtMessageHandler g_previousHandler = nullptr;
bool g_displayFallback = false; // an X display was asked for, offscreen is the fallback

// Qt warns that its application does not live on the main thread (that
// is how this layer runs it) and about a missing XDG_RUNTIME_DIR, which
// the layer does not use.
void quietHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (type == QtWarningMsg
        && (msg.contains(QLatin1String("was not created in the main() thread"))
            || msg.contains(QLatin1String("XDG_RUNTIME_DIR not set"))))
        return;
    // A display that cannot be reached: the fallback says so in one line.
    if (g_displayFallback && type != QtFatalMsg
        && (msg.contains(QLatin1String("could not connect to display"))
            || msg.contains(QLatin1String("Could not load the Qt platform plugin"))))
        return;
    if (g_previousHandler)
        g_previousHandler(type, ctx, msg);
    else
        fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}

void guiThreadMain()
{
    auto& s = state();
    static int argc = 1;
    static char name[] = "inkvale";
    static char* argv[] = {name, nullptr};
    g_previousHandler = qInstallMessageHandler(quietHandler);
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    if (g_displayFallback && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "inkvale: the display \"%s\" cannot be reached; windows are drawn offscreen\n",
            display ? display : "");
    }
    presenterScreenChanged();
    {
        std::lock_guard lk(s.m);
        s.app = app;
        s.guiTid = gettid();
        s.ready = true;
    }
    s.cv.notify_all();
    app->exec();
    presenterDestroyAll();
    delete app;
    {
        std::lock_guard lk(s.m);
        s.finished = true;
    }
    s.cv.notify_all();
}

// Ends the GUI thread before the thread that ends the process runs the
// static destructors that Qt relies on.
struct ExitGuard {
    ~ExitGuard() { QtHost::shutdown(); }
};

// The main thread's thread-local objects go before every static object and
// exit handler. Made when the library loads (on the main thread), so Qt is
// ended in time also when another thread started it: Qt makes some of its
// static objects lazily, after any exit handler registered at start.
[[maybe_unused]] const bool g_mainThreadGuard = [] {
    if (gettid() == getpid()) {
        static thread_local ExitGuard guard;
        (void)guard;
    }
    return true;
}();

} // namespace

bool QtHost::start()
{
    auto& s = state();
    std::unique_lock lk(s.m);
    if (s.tried)
        return s.ready;
    s.tried = true;
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        s.app = existing;
        s.chosen = true;
        // Known only when asked from the application's thread itself, the
        // usual case: a program that made its application on main.
        if (QThread::currentThread() == existing->thread())
            s.guiTid = gettid();
        s.ready = qobject_cast<QApplication*>(existing) != nullptr;
        return s.ready;
    }
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    s.chosen = (qpa && *qpa) || wayland;
    if (!s.chosen) {
        // An X display that names no running server would end the process
        // inside Qt: Qt tries the offscreen platform after it instead.
        g_displayFallback = display && *display;
        setenv("QT_QPA_PLATFORM", g_displayFallback ? "xcb;offscreen" : "offscreen", 1);
    }
    s.ours = true;
    s.thread = std::thread(guiThreadMain);
    s.cv.wait(lk, [&] { return s.ready; });
    lk.unlock();
    if (gettid() == getpid()) {
        static thread_local ExitGuard guard;
        (void)guard;
    }
    std::atexit([] { QtHost::shutdown(); });
    return true;
}

bool QtHost::started()
{
    auto& s = state();
    std::lock_guard lk(s.m);
    return s.ready;
}

bool QtHost::platformChosen()
{
    auto& s = state();
    std::lock_guard lk(s.m);
    return s.chosen;
}

bool QtHost::isGuiThread()
{
    auto& s = state();
    pid_t t = s.guiTid.load();
    return t && !s.ours && gettid() == t;
}

void QtHost::pumpEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

void QtHost::post(std::function<void()> fn)
{
    auto& s = state();
    QCoreApplication* app;
    {
        std::lock_guard lk(s.m);
        if (!s.ready)
            return;
        app = s.app;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool QtHost::call(const std::function<void()>& fn)
{
    auto& s = state();
    QCoreApplication* app;
    {
        std::lock_guard lk(s.m);
        if (!s.ready)
            return false;
        app = s.app;
    }
    if (gettid() == s.guiTid.load()) {
        fn();
        return true;
    }
    // A handshake of our own rather than a blocking queued call, which
    // would make Qt adopt the calling thread. When the GUI thread is the
    // program's, it pumps Qt while it waits in our queue.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    QMetaObject::invokeMethod(app, [&] {
        fn();
        std::lock_guard lk(m);
        done = true;
        cv.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return done; });
    return true;
}

void QtHost::shutdown()
{
    auto& s = state();
    std::thread t;
    {
        std::lock_guard lk(s.m);
        if (!s.ours || !s.ready || !s.thread.joinable())
            return;
        // exit, not quit: quit first asks the windows, and ours refuse to close
        // themselves (their close button goes to the window's procedure).
        QMetaObject::invokeMethod(s.app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        t = std::move(s.thread);
        s.ready = false;
    }
    // A GUI thread stuck in some call must not keep the process from
    // ending: after a while it is left behind. The wait is long: a thread
    // left behind still runs Qt while the exit takes down the static
    // objects under it, and a loaded machine can take seconds to end Qt.
    std::unique_lock lk(s.m);
    if (s.cv.wait_for(lk, std::chrono::seconds(30), [&] { return s.finished; })) {
        lk.unlock();
        t.join();
    } else {
        t.detach();
    }
    s.guiTid = 0;
}

} // namespace platform::ui
