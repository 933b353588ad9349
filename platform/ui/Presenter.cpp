// The Qt widgets that show top-level windows. Each shows its window's front
// buffer and turns Qt input into raw input records for the owner thread's
// queue. The widget map lives on the GUI thread only.
#include "platform/ui/Presenter.h"

#include "platform/system/Text.h"
#include "platform/ui/KeyMap.h"
#include "platform/ui/MenuBarView.h"
#include "platform/ui/QtHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <bitset>
#include <map>

namespace platform::ui {

namespace {

// State flows one way and input the other. presenterStateLocked copies a window into a
// PresenterState under the window lock, presenterUpdate posts that copy through QtHost, and apply
// then creates or adjusts the widget on the GUI thread. Qt events on the widget become RawInput
// records, stamped by base() and handed to postInput with the window's handle. Widgets are found
// by handle, so a call posted for a window that is already gone finds nothing and does nothing.
// The screen sizes are atomic because the GUI thread writes them while other threads ask
// screenSize().
std::atomic<int32_t> g_screenW {0}, g_screenH {0};
// A width of 0 means no override; screenSize() tests the width alone.
std::atomic<int32_t> g_overrideW {0}, g_overrideH {0};

// Used only when the snapshot has no cursor image. An id that is not listed, 0 included, shows the
// arrow.
Qt::CursorShape cursorShape(uintptr_t id)
{
    switch (id) {
    case IDC_IBEAM: return Qt::IBeamCursor;
    case IDC_WAIT: return Qt::WaitCursor;
    case IDC_CROSS: return Qt::CrossCursor;
    case IDC_SIZEALL: return Qt::SizeAllCursor;
    case IDC_SIZENWSE: return Qt::SizeFDiagCursor;
    case IDC_SIZENESW: return Qt::SizeBDiagCursor;
    case IDC_SIZEWE: return Qt::SizeHorCursor;
    case IDC_SIZENS: return Qt::SizeVerCursor;
    case IDC_NO: return Qt::ForbiddenCursor;
    case IDC_HAND: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
    }
}

// Must run before base(), which copies the key table into the record. It takes Shift, Ctrl and Alt
// from the event itself, so a change made while another program had the focus is caught up with.
void syncModifiers(Qt::KeyboardModifiers mods)
{
    noteKey(VK_SHIFT, mods & Qt::ShiftModifier);
    noteKey(VK_CONTROL, mods & Qt::ControlModifier);
    noteKey(VK_MENU, mods & Qt::AltModifier);
}

uint32_t buttonKey(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return VK_RBUTTON;
    case Qt::MiddleButton: return VK_MBUTTON;
    default: return VK_LBUTTON;
    }
}

// A move carries Qt::NoButton and so gets 0, the same as the left button; the record's kind tells
// the two apart.
int buttonIndex(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    default: return 0;
    }
}

class PresenterWidget final : public QWidget {
public:
    PresenterWidget(uint64_t handle, std::shared_ptr<Surface> surface)
        : handle_(handle), surface_(std::move(surface))
    {
        // Qt does not clear the background first, so paintEvent has to fill every pixel it is
        // asked for, even when there is no image yet.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, Qt reports moves only while a button is held.
        setMouseTracking(true);
    }
    // A key pressed here whose release never came here (the window went
    // away on the press) would otherwise stay held for every later window.
    ~PresenterWidget() override
    {
        for (uint32_t vk = 0; vk < held_.size(); ++vk)
            if (held_[vk])
                noteKey(vk, false);
    }

    // The geometry last set by apply or last reported to the window. geometryChanged compares
    // against it, so the events that apply's own setGeometry causes are not sent back as moves by
    // the user.
    QRect lastSet;
    Qt::WindowFlags lastFlags;
    // Of the client area within the widget: the frame of whole windows, the
    // menu row of windows with a bar.
    QMargins insets;
    MenuBarView menuBar;
    std::shared_ptr<const MenuBarState> menuBarState;

    // The row ends where the client area begins. In a widget that shows only client area and bar,
    // insets.top() equals kMenuRowHeight and the row starts at y 0; in a whole window it lies
    // below the rest of the frame.
    void placeMenuBar()
    {
        QRect row(insets.left(), insets.top() - kMenuRowHeight, width() - insets.left() - insets.right(), kMenuRowHeight);
        menuBar.show(this, menuBarState, row);
    }

    // Points over the frame or menu row come out negative or past the client size: with a top
    // inset of 30, widget y 10 becomes -20.
    QPoint clientPoint(QPointF widgetPoint) const
    {
        return widgetPoint.toPoint() - QPoint(insets.left(), insets.top());
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // The surface lock is held until the end of the method, because both images are read while
        // they are drawn. The frame goes first: its bounding rectangle can span the client area,
        // and the client drawing then covers that part again.
        QPainter p(this);
        QRect client = rect().marginsRemoved(insets);
        std::lock_guard lk(surface_->m);
        if (!insets.isNull()) {
            // The frame: as the window drew it (WM_NCPAINT), else black.
            QRect frameArea = QRegion(e->rect()).subtracted(client).boundingRect();
            if (surface_->frame.size() == size())
                p.drawImage(frameArea, surface_->frame, frameArea);
            else
                p.fillRect(frameArea, Qt::black);
        }
        // Widget coordinates are shifted back by the insets to index the front buffer: with insets
        // of 8 and 30, widget point (8, 30) reads image point (0, 0).
        QRect area = e->rect() & client;
        if (surface_->front.isNull())
            p.fillRect(area, Qt::white);
        else
            p.drawImage(area, surface_->front, area.translated(-client.topLeft()));
    }

    void mousePressEvent(QMouseEvent* e) override { mouse(e, RawInput::MouseDown); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { mouse(e, RawInput::MouseDouble); }
    void mouseReleaseEvent(QMouseEvent* e) override { mouse(e, RawInput::MouseUp); }
    void mouseMoveEvent(QMouseEvent* e) override { mouse(e, RawInput::MouseMove); }

    // A wheel event with no vertical part sends its horizontal part instead, so x 120 with y 0
    // gives a wheelDelta of 120.
    void wheelEvent(QWheelEvent* e) override
    {
        syncModifiers(e->modifiers());
        auto raw = base(RawInput::Wheel, clientPoint(e->position()), e->globalPosition().toPoint());
        // Qt counts in eighths of a degree, 120 a notch, as the message does.
        raw->wheelDelta = e->angleDelta().y() ? e->angleDelta().y() : e->angleDelta().x();
        postInput(reinterpret_cast<HWND>(handle_), raw);
        e->accept();
    }

    void keyPressEvent(QKeyEvent* e) override { key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, false); }

    // Ignoring the event keeps Qt from hiding the widget. It goes away only when a later snapshot
    // hides it or presenterDestroy removes it.
    void closeEvent(QCloseEvent* e) override
    {
        // The window decides: a close button becomes SC_CLOSE for it.
        e->ignore();
        postInput(reinterpret_cast<HWND>(handle_), base(RawInput::Close, {}, {}));
    }

    void moveEvent(QMoveEvent*) override { geometryChanged(); }
    // The menu row spans the widget's width, so it is laid out again even when geometryChanged
    // finds nothing to report.
    void resizeEvent(QResizeEvent*) override
    {
        if (menuBarState)
            placeMenuBar();
        geometryChanged();
    }

    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::ActivationChange)
            postInput(reinterpret_cast<HWND>(handle_), base(isActiveWindow() ? RawInput::Activated : RawInput::Deactivated, {}, {}));
        QWidget::changeEvent(e);
    }

    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }

    // Drag enter accepts any URLs; only here are they narrowed to local files. A drop of web links
    // alone leaves the list empty, and nothing is accepted or posted.
    void dropEvent(QDropEvent* e) override
    {
        auto raw = base(RawInput::Drop, clientPoint(e->position()), mapToGlobal(e->position().toPoint()));
        for (const QUrl& u : e->mimeData()->urls())
            if (u.isLocalFile())
                raw->files.push_back(utf8ToAnsi(u.toLocalFile().toUtf8().toStdString()));
        if (raw->files.empty())
            return;
        e->acceptProposedAction();
        postInput(reinterpret_cast<HWND>(handle_), raw);
    }

private:
    // Time and key state are taken at this moment, so callers update the keys with noteKey first.
    // Kinds without a position pass {} and get (0, 0).
    std::shared_ptr<RawInput> base(RawInput::Kind kind, QPoint client, QPoint screen)
    {
        auto raw = std::make_shared<RawInput>();
        raw->kind = kind;
        raw->client = {client.x(), client.y()};
        raw->screen = {screen.x(), screen.y()};
        raw->time = messageTime();
        raw->keys = asyncKeys();
        return raw;
    }

    void mouse(QMouseEvent* e, RawInput::Kind kind)
    {
        syncModifiers(e->modifiers());
        if (kind == RawInput::MouseDown || kind == RawInput::MouseDouble)
            noteKey(buttonKey(e->button()), true);
        else if (kind == RawInput::MouseUp)
            noteKey(buttonKey(e->button()), false);
        // A move also refreshes the left and right buttons from the event, so a release that this
        // widget never saw does not leave them held.
        if (kind == RawInput::MouseMove) {
            noteKey(VK_LBUTTON, e->buttons() & Qt::LeftButton);
            noteKey(VK_RBUTTON, e->buttons() & Qt::RightButton);
        }
        auto raw = base(kind, clientPoint(e->position()), e->globalPosition().toPoint());
        raw->button = buttonIndex(e->button());
        postInput(reinterpret_cast<HWND>(handle_), raw);
        e->accept();
    }

    void key(QKeyEvent* e, bool down)
    {
        syncModifiers(e->modifiers());
        // The keypad flag is passed along because Qt gives a keypad digit the same key code as the
        // one in the top row.
        uint32_t vk = virtualKeyFromQt(e->key(), e->modifiers() & Qt::KeypadModifier);
        QString text = e->text();
        if (!vk && text.isEmpty())
            return;
        if (!vk)
            vk = 0xE7; // a character without a key of its own
        noteKey(vk, down);
        // The table covers codes 0 to 255. What is marked here is what the destructor releases.
        if (vk < held_.size())
            held_[vk] = down;
        auto raw = base(down ? RawInput::KeyDown : RawInput::KeyUp, {}, {});
        raw->vk = vk;
        raw->scanCode = e->nativeScanCode();
        raw->repeat = e->isAutoRepeat();
        // Only presses carry characters. An auto-repeated press comes through here too and types
        // again.
        if (down) {
            // Control characters come from the key (Ctrl+X is 24, Delete
            // types nothing); printable text is taken as Qt gives it.
            bool control = text.isEmpty() || text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7F;
            if (control || (raw->keys[VK_CONTROL] & 0x80))
                raw->chars = charsForVirtualKey(vk, raw->keys);
            else
                raw->chars = utf8ToAnsi(text.toUtf8().toStdString());
        }
        postInput(reinterpret_cast<HWND>(handle_), raw);
        e->accept();
    }

    // Reports a move or resize that did not come from apply. The record holds the client area on
    // the screen, without frame or menu row. Its right and bottom are exclusive, hence left +
    // width: left 10 and width 100 give 110, where QRect::right() would give 109.
    void geometryChanged()
    {
        if (!isVisible())
            return;
        QRect g = geometry();
        if (g == lastSet)
            return;
        // Stored before posting, so when a move event and a resize event see the same geometry,
        // only the first sends a record.
        lastSet = g;
        auto raw = base(RawInput::Moved, {}, {});
        QRect c = g.marginsRemoved(insets);
        raw->geometry = {c.left(), c.top(), c.left() + c.width(), c.top() + c.height()};
        postInput(reinterpret_cast<HWND>(handle_), raw);
    }

    uint64_t handle_;
    std::shared_ptr<Surface> surface_;
    std::bitset<256> held_; // keys pressed here and not yet released
};

std::map<uint64_t, PresenterWidget*>& widgets()
{
    // GUI thread only. Never destroyed: the GUI thread may still use it
    // while the process runs its static destructors.
    static auto* m = new std::map<uint64_t, PresenterWidget*>;
    return *m;
}

// Brings the widget in line with one snapshot and may be repeated with the same one. A window that
// has never been visible gets no widget. The surface is taken only on creation; later snapshots do
// not replace it.
void apply(const PresenterState& s)
{
    auto& map = widgets();
    auto it = map.find(s.handle);
    PresenterWidget* w = it == map.end() ? nullptr : it->second;
    if (!w) {
        if (!s.visible)
            return;
        w = new PresenterWidget(s.handle, s.surface);
        map[s.handle] = w;
    }
    Qt::WindowFlags flags = Qt::Window;
    if (s.frameless)
        flags |= Qt::FramelessWindowHint;
    if (s.topmost)
        flags |= Qt::WindowStaysOnTopHint;
    if (s.tool)
        flags |= Qt::Tool;
    if (!s.frameless) {
        // The frame's buttons as the style asks for them.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        if (s.minimizeBox)
            flags |= Qt::WindowMinimizeButtonHint;
        if (s.maximizeBox)
            flags |= Qt::WindowMaximizeButtonHint;
        if (s.systemMenu)
            flags |= Qt::WindowSystemMenuHint;
    }
    // setWindowFlags hides a visible widget, so it is called only on a real change; the showing
    // step at the end brings the widget back.
    if (flags != w->lastFlags) {
        w->setWindowFlags(flags);
        w->lastFlags = flags;
    }
    // The widget shows the client area, with the menu row above it when
    // there is a bar, or the whole window.
    RECT shown = s.whole ? s.frame : s.client;
    if (s.menuBar && !s.whole)
        shown.top -= kMenuRowHeight;
    // An empty client area still gets a widget of 1 by 1.
    QRect g(shown.left, shown.top, std::max(shown.right - shown.left, 1), std::max(shown.bottom - shown.top, 1));
    // All zero for a plain client area. For a whole window of (0, 0, 1024, 768) with client (4,
    // 42, 1020, 764) they are 4, 42, 4 and 4.
    w->insets = QMargins(s.client.left - shown.left, s.client.top - shown.top, shown.right - s.client.right,
        shown.bottom - s.client.bottom);
    w->setProperty("inkvaleClientOffset", QPoint(w->insets.left(), w->insets.top()));
    // Insets and lastSet must be in place before any call below that resizes or moves the widget,
    // since its event handlers read both.
    w->lastSet = g;
    // Without a sizing border the user cannot resize the window.
    if (s.resizable) {
        // Lifts limits left by an earlier snapshot, which would otherwise clamp setGeometry.
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        w->setFixedSize(g.size());
    }
    w->setGeometry(g);
    // minTrack is a client size here, while the widget also holds the menu row, so the row's
    // height is added.
    if (s.resizable && (s.minTrack.x > 0 || s.minTrack.y > 0))
        w->setMinimumSize(std::max(s.minTrack.x, 0),
            std::max(s.minTrack.y + (s.menuBar && !s.whole ? kMenuRowHeight : 0), 0));
    w->menuBarState = s.menuBar;
    // Called directly, because a changed menu on a widget of unchanged size causes no resize
    // event.
    w->placeMenuBar();
    QString title = QString::fromUtf8(s.title.c_str());
    if (w->windowTitle() != title)
        w->setWindowTitle(title);
    w->setAcceptDrops(s.acceptDrops);
    if (!s.cursorImage.isNull())
        w->setCursor(QCursor(QPixmap::fromImage(s.cursorImage), s.cursorHotSpot.x, s.cursorHotSpot.y));
    else
        w->setCursor(cursorShape(s.cursor));
    if (!s.icon.isNull())
        w->setWindowIcon(QIcon(QPixmap::fromImage(s.icon)));
    w->setEnabled(s.enabled);
    if (s.ownerHandle) {
        auto o = map.find(s.ownerHandle);
        // windowHandle() is null until Qt has made the native window. Until both exist the link is
        // left for a later snapshot.
        if (o != map.end() && o->second->windowHandle() && w->windowHandle())
            w->windowHandle()->setTransientParent(o->second->windowHandle());
    }
    // Hidden wins over minimized. showNormal is called only for a hidden or minimized widget, so a
    // routine update does not show it anew.
    if (!s.visible)
        w->hide();
    else if (s.minimized)
        w->showMinimized();
    else if (!w->isVisible() || w->isMinimized())
        w->showNormal();
    w->update();
}

} // namespace

// Runs after the event loop has ended and before the QApplication is deleted, which widgets must
// not outlive. They are deleted directly, as no loop is left to carry out deleteLater.
void presenterDestroyAll()
{
    for (auto& [h, w] : widgets())
        delete w;
    widgets().clear();
}

// guiThreadMain calls this before it reports ready, so the size is known once start() has finished
// waiting. Without a primary screen the sizes stay as they were.
void presenterScreenChanged()
{
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        g_screenW = s->geometry().width();
        g_screenH = s->geometry().height();
    }
}

void setScreenSizeOverride(int32_t w, int32_t h)
{
    g_overrideW = w;
    g_overrideH = h;
}

QWidget* presenterWidget(uint64_t handle) // GUI thread only
{
    auto it = widgets().find(handle);
    return it == widgets().end() ? nullptr : it->second;
}

// Reads the window but touches no widget, so it can run on any thread that holds the lock. The
// surface is shared, not copied: painting shows its content at that time.
PresenterState presenterStateLocked(const Window& w)
{
    PresenterState s;
    s.handle = w.handle;
    s.ownerHandle = reinterpret_cast<uint64_t>(w.owner);
    s.visible = w.visible;
    s.maximized = w.maximized;
    s.minimized = w.minimized;
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. A window with only one of them has no
    // caption, so the whole mask is compared.
    s.frameless = (w.style & WS_CAPTION) != WS_CAPTION;
    s.topmost = (w.exStyle & WS_EX_TOPMOST) != 0;
    s.tool = (w.exStyle & WS_EX_TOOLWINDOW) != 0;
    s.resizable = (w.style & WS_THICKFRAME) != 0;
    s.minimizeBox = (w.style & WS_MINIMIZEBOX) != 0;
    s.maximizeBox = (w.style & WS_MAXIMIZEBOX) != 0;
    s.systemMenu = (w.style & WS_SYSMENU) != 0;
    s.acceptDrops = (w.exStyle & WS_EX_ACCEPTFILES) != 0;
    s.enabled = w.enabled;
    RECT c = clientArea(w);
    s.client = c;
    s.frame = w.rect;
    POINT screen = screenSize();
    // On a 1024 by 768 screen, (0, 0, 1024, 768) and (-4, -4, 1028, 772) both count as whole. It
    // is worked out from the style's own frameless value, before the next step overwrites that.
    s.whole = !s.frameless && w.rect.left <= 0 && w.rect.top <= 0 && w.rect.right >= screen.x && w.rect.bottom >= screen.y;
    if (s.whole)
        s.frameless = true;
    // Turns the minimum window size into a minimum client size by taking off the frame. A minimum
    // of 300 by 200, for a window of 408 by 338 with a client area of 400 by 300, gives 292 by
    // 162.
    if (w.minTrack.x > 0 || w.minTrack.y > 0) {
        int32_t dx = (w.rect.right - w.rect.left) - (c.right - c.left);
        int32_t dy = (w.rect.bottom - w.rect.top) - (c.bottom - c.top);
        s.minTrack = {w.minTrack.x - dx, w.minTrack.y - dy};
    }
    s.title = ansiToUtf8(w.text);
    s.cursor = cursorOverride() ? cursorOverride() : reinterpret_cast<uintptr_t>(w.cls->wc.hCursor);
    s.cursorImage = cursorImage(s.cursor, &s.cursorHotSpot);
    s.icon = iconImage(w.icon ? w.icon : w.cls->wc.hIcon);
    s.surface = w.surface;
    if (!(w.style & WS_CHILD))
        s.menuBar = w.menuBar;
    return s;
}

// A hidden window is no reason to start Qt. The posted function holds its own copy of the state,
// as it runs after the caller's may be gone.
void presenterUpdate(const PresenterState& state)
{
    if (!state.visible && !QtHost::started())
        return;
    if (!QtHost::start())
        return;
    QtHost::post([state] { apply(state); });
}

// The entry leaves the map at once, while deleteLater waits until control is back in the event
// loop, so a handler of this widget still running can finish.
void presenterDestroy(uint64_t handle)
{
    QtHost::post([handle] {
        auto& map = widgets();
        auto it = map.find(handle);
        if (it == map.end())
            return;
        it->second->hide();
        it->second->deleteLater();
        map.erase(it);
    });
}

void presenterRepaint(uint64_t handle, const RECT& r)
{
    QtHost::post([handle, r] {
        // r is in client coordinates; a widget that also shows the frame
        // has the client area at its insets.
        auto it = widgets().find(handle);
        if (it != widgets().end())
            it->second->update(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)
                                   .translated(it->second->insets.left(), it->second->insets.top()));
    });
}

void presenterActivate(uint64_t handle)
{
    QtHost::post([handle] {
        QWidget* w = presenterWidget(handle);
        if (w && QGuiApplication::platformName() != QLatin1String("offscreen")) {
            w->raise();
            w->activateWindow();
        }
    });
}

bool presentationAvailable()
{
    return QtHost::start();
}

// The override comes first, then the known screen size. If that is still 0, Qt is started to learn
// it, and 1024 by 768 is the last resort.
POINT screenSize()
{
    if (g_overrideW > 0)
        return {g_overrideW.load(), g_overrideH.load()};
    if (g_screenW == 0)
        QtHost::start();
    if (g_screenW > 0)
        return {g_screenW.load(), g_screenH.load()};
    return {1024, 768};
}

// Accepts a child's handle too and resolves it to its top-level window. The lock covers only the
// copying and is released before presenterUpdate, which may wait for the GUI thread to start. A
// window being destroyed is skipped, so its widget is not made again.
void syncPresenter(HWND hwnd)
{
    PresenterState s;
    {
        std::lock_guard lk(windowLock());
        Window* w = topLevelLocked(findLocked(hwnd));
        if (!w || w->destroying)
            return;
        s = presenterStateLocked(*w);
    }
    presenterUpdate(s);
}

} // namespace platform::ui
