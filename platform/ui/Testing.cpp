// Injection builds Qt events and delivers them to the window's widget on the
// GUI thread, so tests exercise the same translation as real input.
#include "platform/WindowTesting.h"

#include "platform/system/Text.h"
#include "platform/ui/KeyMap.h"
#include "platform/ui/Presenter.h"
#include "platform/ui/QtHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

#include <cstring>

namespace platform::ui {
QWidget* presenterWidget(uint64_t handle);
void setScreenSizeOverride(int32_t w, int32_t h);
} // namespace platform::ui

namespace platform::testing {

using namespace platform::ui;

namespace {

// A child's handle leads to its top-level ancestor, whose widget takes the input, so x and y count
// from the top-level client area even when a child is named. The lock is let go on return, before
// withWidget waits for the GUI thread.
uint64_t topHandle(HWND hwnd)
{
    std::lock_guard lk(windowLock());
    Window* w = topLevelLocked(findLocked(hwnd));
    return w ? w->handle : 0;
}

Qt::KeyboardModifiers qtModifiers(uint32_t m)
{
    Qt::KeyboardModifiers q;
    if (m & ModShift) q |= Qt::ShiftModifier;
    if (m & ModControl) q |= Qt::ControlModifier;
    if (m & ModAlt) q |= Qt::AltModifier;
    return q;
}

Qt::MouseButton qtButton(MouseButton b)
{
    switch (b) {
    case MouseButton::Right: return Qt::RightButton;
    case MouseButton::Middle: return Qt::MiddleButton;
    default: return Qt::LeftButton;
    }
}

// Runs fn with the window's widget on the GUI thread.
bool withWidget(HWND hwnd, const std::function<void(QWidget*)>& fn)
{
    uint64_t top = topHandle(hwnd);
    if (!top || !QtHost::started())
        return false;
    // Tells only that the widget was there: it stays true when fn sends nothing or the event is
    // ignored, and false when the call never ran.
    bool found = false;
    // The call waits until the function has run, which is why the lambdas here and in the callers
    // may capture locals by reference.
    QtHost::call([&] {
        if (QWidget* w = presenterWidget(top)) {
            found = true;
            fn(w);
        }
    });
    return found;
}

bool sendMouse(HWND hwnd, QEvent::Type type, int32_t x, int32_t y, Qt::MouseButton button, Qt::MouseButtons held,
    uint32_t modifiers)
{
    return withWidget(hwnd, [&](QWidget* w) {
        // Callers count from the client area, Qt from the widget's corner. With an offset of (0,
        // 20), client point (5, -10) becomes (5, 10) in the widget, which lies above the client
        // area.
        QPointF local = QPointF(x, y) + w->property("inkvaleClientOffset").toPoint();
        // Above the client area a point may be on the menu bar.
        QWidget* target = w->childAt(local.toPoint());
        if (!target)
            target = w;
        // A child widget expects positions counted from its own corner; the global position below
        // is still taken from the window's widget.
        QPointF at = target == w ? local : QPointF(target->mapFrom(w, local.toPoint()));
        QMouseEvent e(type, at, w->mapToGlobal(local), button, held, qtModifiers(modifiers));
        QCoreApplication::sendEvent(target, &e);
    });
}

bool sendKey(HWND hwnd, QEvent::Type type, uint32_t vk, const char* text, uint32_t modifiers)
{
    bool keypad = false;
    int key = qtKeyFromVirtualKey(vk, &keypad);
    // A key without a Qt equivalent can be sent only if it brings text; it then goes out as
    // Key_unknown.
    if (!key && !(text && *text))
        return false;
    QString qtext = text ? QString::fromUtf8(ansiToUtf8(text).c_str()) : QString();
    Qt::KeyboardModifiers mods = qtModifiers(modifiers);
    if (keypad)
        mods |= Qt::KeypadModifier;
    return withWidget(hwnd, [&](QWidget* w) {
        QKeyEvent e(type, key ? key : Qt::Key_unknown, mods, qtext);
        QCoreApplication::sendEvent(w, &e);
    });
}

Image toImage(const QImage& source)
{
    Image out;
    if (source.isNull())
        return out;
    // This format has 4 bytes a pixel, which the copy below counts on. Rows are copied one by one
    // because Qt's line length is its own affair: in a 3x2 image row 1 goes to pixel 3 of the
    // output, 12 bytes long.
    QImage img = source.convertToFormat(QImage::Format_RGB32);
    out.width = img.width();
    out.height = img.height();
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.pixels.data() + size_t(y) * size_t(out.width), img.constScanLine(y), size_t(out.width) * 4);
    return out;
}

} // namespace

bool mousePress(HWND hwnd, int32_t x, int32_t y, MouseButton button, uint32_t modifiers)
{
    return sendMouse(hwnd, QEvent::MouseButtonPress, x, y, qtButton(button), qtButton(button), modifiers);
}

bool mouseRelease(HWND hwnd, int32_t x, int32_t y, MouseButton button, uint32_t modifiers)
{
    // Qt's held buttons are those down after the event, so a release names its button but no
    // longer holds it, while a press does both.
    return sendMouse(hwnd, QEvent::MouseButtonRelease, x, y, qtButton(button), Qt::NoButton, modifiers);
}

bool mouseDoubleClick(HWND hwnd, int32_t x, int32_t y, MouseButton button, uint32_t modifiers)
{
    return sendMouse(hwnd, QEvent::MouseButtonDblClick, x, y, qtButton(button), qtButton(button), modifiers);
}

bool mouseMove(HWND hwnd, int32_t x, int32_t y, uint32_t heldButtons, uint32_t modifiers)
{
    // Bit n of the mask stands for the button whose MouseButton value is n. A move itself has no
    // button of its own, only held ones.
    Qt::MouseButtons held;
    if (heldButtons & (1u << int(MouseButton::Left))) held |= Qt::LeftButton;
    if (heldButtons & (1u << int(MouseButton::Right))) held |= Qt::RightButton;
    if (heldButtons & (1u << int(MouseButton::Middle))) held |= Qt::MiddleButton;
    return sendMouse(hwnd, QEvent::MouseMove, x, y, Qt::NoButton, held, modifiers);
}

bool wheel(HWND hwnd, int32_t x, int32_t y, int32_t delta, uint32_t modifiers)
{
    return withWidget(hwnd, [&](QWidget* w) {
        QPointF local = QPointF(x, y) + w->property("inkvaleClientOffset").toPoint();
        // The delta goes in as Qt's vertical angle, where 120 is one notch of a common wheel; the
        // pixel delta stays empty. Unlike sendMouse, this goes to the window's widget and not to a
        // child under the point.
        QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, qtModifiers(modifiers),
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    });
}

bool keyPress(HWND hwnd, uint32_t virtualKey, const char* text, uint32_t modifiers)
{
    return sendKey(hwnd, QEvent::KeyPress, virtualKey, text, modifiers);
}

bool keyRelease(HWND hwnd, uint32_t virtualKey, uint32_t modifiers)
{
    // Without text, a release of a key that has no Qt equivalent is refused by sendKey.
    return sendKey(hwnd, QEvent::KeyRelease, virtualKey, nullptr, modifiers);
}

bool dropFiles(HWND hwnd, const std::vector<std::string>& paths, int32_t x, int32_t y)
{
    return withWidget(hwnd, [&](QWidget* w) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& p : paths)
            urls.push_back(QUrl::fromLocalFile(QString::fromUtf8(ansiToUtf8(p).c_str())));
        data.setUrls(urls);
        // Straight to the widget: the application delivers drops only
        // inside a drag it runs itself. A widget that does not accept drops
        // gets none, as from a real drag.
        if (!w->acceptDrops())
            return;
        QDropEvent e(QPointF(x, y) + w->property("inkvaleClientOffset").toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        // event() is protected in QWidget but public in QObject; being virtual, it still reaches
        // the widget's own handler. It returns before the mime data on this stack goes away.
        static_cast<QObject*>(w)->event(&e);
    });
}

bool moveByUser(HWND hwnd, const RECT& client)
{
    return withWidget(hwnd, [&](QWidget* w) {
        QPoint offset = w->property("inkvaleClientOffset").toPoint();
        // The widget also covers the strip before its client area, so it starts earlier and is
        // larger by the offset. With offset (0, 20), client {100, 100, 300, 200} gives a widget at
        // (100, 80) of 200x120.
        w->setGeometry(client.left - offset.x(), client.top - offset.y(), client.right - client.left + offset.x(),
            client.bottom - client.top + offset.y());
    });
}

bool pressCloseButton(HWND hwnd)
{
    return withWidget(hwnd, [](QWidget* w) {
        // Only the event is sent. QWidget::close() would also hide the widget once the event is
        // accepted.
        QCloseEvent e;
        QCoreApplication::sendEvent(w, &e);
    });
}

RECT menuBarItemRect(HWND hwnd, int32_t position)
{
    // Stays empty when the window has no widget or menu bar, or the position is out of range.
    // Otherwise the result counts from the client area, so a bar above it has negative y values.
    RECT out {0, 0, 0, 0};
    withWidget(hwnd, [&](QWidget* w) {
        QMenuBar* bar = w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
        if (!bar || position < 0 || position >= bar->actions().size())
            return;
        QRect r = bar->actionGeometry(bar->actions().at(position))
                      .translated(bar->pos() - w->property("inkvaleClientOffset").toPoint());
        // QRect::right() is left + width - 1, whereas a RECT ends one past the last pixel, so the
        // ends are worked out from the width and height.
        out = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    });
    return out;
}

bool clickOpenMenuItem(const char* text)
{
    if (!QtHost::started())
        return false;
    bool clicked = false;
    const QString wanted = QString::fromUtf8(ansiToUtf8(text ? text : "").c_str());
    QtHost::call([&] {
        // With a submenu open, the active popup is that submenu, so an item of the menu beneath it
        // is not found.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            // The text must match in full, including any & mark or shortcut part; a disabled item
            // is passed over and the first enabled match is taken.
            if (a->text() != wanted || !a->isEnabled())
                continue;
            const QPoint at = menu->actionGeometry(a).center();
            // The three events come in the order a real mouse gives them, with the left button
            // held only in the press.
            for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
                const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
                QMouseEvent e(type, QPointF(at), QPointF(menu->mapToGlobal(at)), button, held, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &e);
            }
            clicked = true;
            return;
        }
    });
    return clicked;
}

Image backBuffer(HWND hwnd)
{
    // Reads what has been drawn, whether or not it was presented, and needs no Qt thread. The
    // pixels are copied under the lock, so the result stays as it is when drawing goes on.
    std::lock_guard lk(windowLock());
    Window* w = topLevelLocked(findLocked(hwnd));
    return w ? toImage(w->back) : Image {};
}

Image presentedImage(HWND hwnd)
{
    Image out;
    // Renders the whole widget, with the menu bar if it has one, so it can be larger than the back
    // buffer.
    withWidget(hwnd, [&](QWidget* w) { out = toImage(w->grab().toImage()); });
    return out;
}

Image screenImage(const RECT& area)
{
    Image out;
    // Starts Qt where the window helpers only ask whether it runs: a screen can be grabbed before
    // any window exists.
    if (!QtHost::start())
        return out;
    QtHost::call([&] {
        if (QScreen* s = QGuiApplication::primaryScreen())
            out = toImage(s->grabWindow(0, area.left, area.top, area.right - area.left, area.bottom - area.top).toImage());
    });
    return out;
}

bool flushPresenter()
{
    // The empty function relies on the GUI thread taking queued work in order: once it has run, so
    // has what was posted before. On the GUI thread itself it runs directly and waits for nothing.
    return QtHost::call([] {});
}

void setScreenSize(int32_t width, int32_t height)
{
    setScreenSizeOverride(width, height);
}

} // namespace platform::testing
