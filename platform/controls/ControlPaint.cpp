// Drawing of the controls: the parent is asked for its colours, then a Qt
// widget of the control's kind (kept hidden on Qt's GUI thread, one per
// kind) is set up from the control's look and rendered; the picture is
// copied into the control's part of its top-level back buffer.
#include "platform/controls/ControlState.h"
#include "platform/controls/ImageList.h"

#include "platform/system/Text.h"
#include "platform/gfx/Bitmap.h"
#include "platform/ui/QtHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTreeWidget>

#include <map>
#include <memory>

namespace platform::controls {

namespace {

// Control texts are ANSI bytes, which Qt cannot be given directly; they go through UTF-8.
QString qs(const std::string& ansi)
{
    return QString::fromStdString(ansiToUtf8(ansi));
}

// A picture of an image list (an HIMAGELIST given as void*); false, out
// unchanged, when the list or the index has none. The image takes over the
// list's copy of the pixels rather than copying them again.
bool listImage(void* list, int index, QImage& out)
{
    // Owned by the unique_ptr until the QImage takes over, so each early return frees it.
    auto pixels = std::make_unique<std::vector<uint32_t>>();
    int32_t w = 0, h = 0;
    if (!list || !imageListPixels(static_cast<HIMAGELIST>(list), index, pixels.get(), &w, &h))
        return false;
    // Qt takes no buffer for an empty picture (nor calls the clean-up then).
    if (w <= 0 || h <= 0) {
        // Still counts as found, with a null image: in a tree this keeps an empty state picture
        // from being replaced by a check box.
        out = QImage();
        return true;
    }
    // Fetched before the QImage is made, because pixels is empty once release() has run. The
    // vector's storage does not move, so the pointer stays good for as long as the image lives.
    uchar* data = reinterpret_cast<uchar*>(pixels->data());
    out = QImage(data, w, h, w * 4, QImage::Format_ARGB32,
                 [](void* owned) { delete static_cast<std::vector<uint32_t>*>(owned); }, pixels.release());
    return true;
}

// A ColorRef has red in its lowest byte: 0x00C8D0D4 gives red 0xD4 (212), green 0xD0 (208) and
// blue 0xC8 (200).
QColor colorOf(ColorRef c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// GUI thread only. The widgets are never destroyed: at exit no thread but
// the GUI thread may touch them, and it is gone by then.
QWidget* widgetFor(ControlLook::Kind kind)
{
    // One widget serves all controls of its kind, one after the other, and holds nothing that
    // belongs to a particular window.
    static auto* cache = new std::map<int, std::unique_ptr<QWidget>>;
    auto& slot = (*cache)[kind];
    if (slot)
        return slot.get();
    QWidget* w = nullptr;
    switch (kind) {
    case ControlLook::Label: w = new QLabel; break;
    case ControlLook::PushButton: w = new QPushButton; break;
    case ControlLook::CheckBox: w = new QCheckBox; break;
    case ControlLook::RadioButton: {
        auto* r = new QRadioButton;
        // Which radio button is checked is settled by the controls themselves. The widget has to
        // show the state it is given, unchecked included, without Qt's own grouping rules.
        r->setAutoExclusive(false);
        w = r;
        break;
    }
    case ControlLook::GroupBox: w = new QGroupBox; break;
    case ControlLook::LineEdit: w = new QLineEdit; break;
    case ControlLook::TextEdit: w = new QPlainTextEdit; break;
    case ControlLook::ComboBox: w = new QComboBox; break;
    case ControlLook::ListBox: w = new QListWidget; break;
    case ControlLook::Progress: {
        auto* p = new QProgressBar;
        p->setTextVisible(false);
        w = p;
        break;
    }
    case ControlLook::Tree:
    case ControlLook::ListView: {
        // Rows, indentation and the header are as high and wide as the
        // controls' own hit tests count them.
        auto* t = new QTreeWidget;
        t->setFrameShape(QFrame::NoFrame);
        t->setUniformRowHeights(true);
        if (kind == ControlLook::Tree) {
            t->setHeaderHidden(true);
            t->setIndentation(kTreeIndent);
            t->setStyleSheet(QString("QTreeView::item { height: %1px; padding: 0px; }").arg(kTreeRow));
        } else {
            t->setRootIsDecorated(false);
            t->header()->setFixedHeight(kListHeader);
            t->setStyleSheet(QString("QTreeView::item { height: %1px; padding: 0px; }").arg(kListRow));
        }
        w = t;
        break;
    }
    case ControlLook::Tabs: {
        auto* t = new QTabBar;
        t->setExpanding(false); // tabs as wide as their texts, from the left
        w = t;
        break;
    }
    default: return nullptr; // drawn with a painter
    }
    w->setAttribute(Qt::WA_DontShowOnScreen);
    slot.reset(w);
    return w;
}

// Turns the shared widget into the given control. It still carries the contents of the last
// control of its kind, so whatever differs between controls must be set or cleared here each time;
// a property set under a condition and not reset would show up in the next control. Runs on Qt's
// GUI thread, like widgetFor.
void setUp(QWidget* w, const ControlLook& look, int width, int height, bool hasText, ColorRef text)
{
    // Starts from the application's palette rather than the widget's, so the last control's
    // colours do not linger; the font below does the same.
    QPalette pal = QApplication::palette(w);
    if (look.hasBackground && !look.background.isNull()) {
        QColor bg = colorOf(look.background.color);
        pal.setColor(QPalette::Window, bg);
        pal.setColor(QPalette::Base, bg);
        pal.setColor(QPalette::Button, bg);
    } else {
        // Base is left alone here, so edit fields and lists without a colour from the parent keep
        // the usual background for such fields.
        pal.setColor(QPalette::Window, colorOf(kFaceColor));
        pal.setColor(QPalette::Button, colorOf(kFaceColor));
    }
    if (hasText) {
        pal.setColor(QPalette::WindowText, colorOf(text));
        pal.setColor(QPalette::Text, colorOf(text));
        pal.setColor(QPalette::ButtonText, colorOf(text));
    }
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    QFont font = QApplication::font(w);
    if (look.font.given) {
        font.setFamily(QString::fromStdString(look.font.family));
        // Qt accepts only pixel sizes above zero.
        font.setPixelSize(std::max(1, look.font.pixelHeight));
        font.setBold(look.font.bold);
        font.setItalic(look.font.italic);
        font.setUnderline(look.font.underline);
    }
    w->setFont(font);
    w->setEnabled(look.enabled);
    w->resize(width, height);
    Qt::Alignment al = look.align == 1 ? Qt::AlignHCenter : look.align == 2 ? Qt::AlignRight : Qt::AlignLeft;

    switch (look.kind) {
    case ControlLook::Label: {
        auto* l = static_cast<QLabel*>(w);
        l->setText(qs(look.text));
        l->setAlignment(al | Qt::AlignTop);
        l->setWordWrap(true);
        break;
    }
    case ControlLook::PushButton: {
        auto* b = static_cast<QPushButton*>(w);
        b->setText(qs(look.text));
        b->setDefault(look.isDefault);
        b->setDown(look.pressed);
        break;
    }
    case ControlLook::CheckBox: {
        auto* b = static_cast<QCheckBox*>(w);
        b->setText(qs(look.text));
        b->setTristate(look.check == 2);
        // look.check has the BST_ numbering, 1 checked and 2 indeterminate. Qt numbers these two
        // the other way round, so the value cannot simply be cast.
        b->setCheckState(look.check == 1 ? Qt::Checked : look.check == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
        b->setDown(look.pressed);
        break;
    }
    case ControlLook::RadioButton: {
        auto* b = static_cast<QRadioButton*>(w);
        b->setText(qs(look.text));
        b->setChecked(look.check == 1);
        b->setDown(look.pressed);
        break;
    }
    case ControlLook::GroupBox:
        static_cast<QGroupBox*>(w)->setTitle(qs(look.text));
        break;
    case ControlLook::LineEdit: {
        auto* e = static_cast<QLineEdit*>(w);
        e->setText(qs(look.text));
        e->setAlignment(al);
        // Must follow setText, which moves the cursor to the end. The cursor decides how far a
        // long text is scrolled, and with it what editPositionAt finds.
        e->setCursorPosition(look.pos);
        break;
    }
    case ControlLook::TextEdit:
        static_cast<QPlainTextEdit*>(w)->setPlainText(qs(look.text));
        break;
    case ControlLook::ComboBox: {
        auto* c = static_cast<QComboBox*>(w);
        c->clear();
        for (const auto& i : look.items)
            c->addItem(qs(i));
        // Qt selects the first item added to an empty box by itself, so the index is set after
        // filling; -1 then shows the box with no selection.
        c->setCurrentIndex(look.current);
        break;
    }
    case ControlLook::ListBox: {
        auto* l = static_cast<QListWidget*>(w);
        l->clear();
        for (size_t i = 0; i < look.items.size(); ++i) {
            // Given the list as its parent, the item is added to it at once and belongs to it; the
            // clear() above deletes those of the last control.
            auto* it = new QListWidgetItem(qs(look.items[i]), l);
            it->setSelected(i < look.selected.size() && look.selected[i]);
        }
        if (look.top >= 0 && look.top < l->count())
            l->scrollToItem(l->item(look.top), QAbstractItemView::PositionAtTop);
        break;
    }
    case ControlLook::Progress: {
        auto* p = static_cast<QProgressBar*>(w);
        // An empty or reversed range is widened to one step: with low and high both 0, Qt would
        // show a moving busy bar instead of a position. The range comes before the value because
        // setValue ignores values outside it.
        p->setRange(look.low, look.high > look.low ? look.high : look.low + 1);
        p->setValue(look.pos);
        break;
    }
    case ControlLook::Tree: {
        auto* t = static_cast<QTreeWidget*>(w);
        t->clear();
        t->setRootIsDecorated(look.linesAtRoot);
        // The path from the root to the row added last: parents[d] is the latest row at depth d.
        // Depths 0, 1, 1, 0 give A, B under A, C under A, and D at the root, since each row first
        // cuts the path down to its own depth.
        std::vector<QTreeWidgetItem*> parents;
        for (size_t i = 0; i < look.items.size(); ++i) {
            int d = i < look.depth.size() ? look.depth[i] : 0;
            // The min makes this only ever shorten the path. A row at depth 3 right after one at
            // depth 0 thus becomes its child, and no null parents are added.
            parents.resize(std::min(parents.size(), size_t(std::max(d, 0))));
            QTreeWidgetItem* it = parents.empty() ? new QTreeWidgetItem(t) : new QTreeWidgetItem(parents.back());
            it->setText(0, qs(look.items[i]));
            // The state picture (or a check box without a state list) comes
            // first, then the entry's picture, as one decoration.
            const int c = i < look.checks.size() ? look.checks[i] : 0;
            QImage state, picture;
            // 0 means no state at all. Without a picture for it, 1 shows an empty check box and 2
            // or more a checked one.
            if (c && !listImage(look.stateImageList, c, state))
                it->setCheckState(0, c >= 2 ? Qt::Checked : Qt::Unchecked);
            if (i < look.rowImages.size())
                listImage(look.imageList, look.rowImages[i], picture);
            if (!state.isNull() || !picture.isNull()) {
                // Tree items have room for one icon, so the two are painted side by side: two 16
                // by 16 pictures give 32 by 16. A missing one is null, counts as 0 wide and draws
                // nothing.
                QImage icon(state.width() + picture.width(), std::max(state.height(), picture.height()),
                            QImage::Format_ARGB32);
                icon.fill(Qt::transparent);
                QPainter p(&icon);
                p.drawImage(0, 0, state);
                p.drawImage(state.width(), 0, picture);
                // Drawing has to be finished before the pixels are turned into a pixmap.
                p.end();
                it->setIcon(0, QIcon(QPixmap::fromImage(icon)));
                // The icon size belongs to the whole view, so the last row with a picture sets it
                // for all rows.
                t->setIconSize(icon.size());
            }
            it->setSelected(i < look.selected.size() && look.selected[i]);
            parents.push_back(it);
        }
        // Qt adds items collapsed; expanding them shows each row in look.items.
        t->expandAll();
        break;
    }
    case ControlLook::ListView: {
        auto* t = static_cast<QTreeWidget*>(w);
        t->clear();
        QStringList headers;
        for (const auto& c : look.columns)
            headers << qs(c);
        // clear() removes the rows but keeps the header, so column count and labels are set anew.
        // At least one column remains, to hold the rows of a list without headers.
        t->setColumnCount(std::max<int>(1, int(headers.size())));
        t->setHeaderLabels(headers);
        for (size_t c = 0; c < look.widths.size(); ++c)
            t->setColumnWidth(int(c), look.widths[c]);
        for (size_t r = 0; r < look.rows.size(); ++r) {
            auto* it = new QTreeWidgetItem(t);
            for (size_t c = 0; c < look.rows[r].size(); ++c)
                it->setText(int(c), qs(look.rows[r][c]));
            QImage icon;
            if (r < look.rowImages.size() && listImage(look.imageList, look.rowImages[r], icon)) {
                it->setIcon(0, QIcon(QPixmap::fromImage(icon)));
                t->setIconSize(icon.size());
            }
            it->setSelected(r < look.selected.size() && look.selected[r]);
        }
        break;
    }
    case ControlLook::Tabs: {
        auto* t = static_cast<QTabBar*>(w);
        // Tabs are removed from the front until none are left.
        while (t->count())
            t->removeTab(0);
        for (const auto& i : look.items)
            t->addTab(qs(i));
        if (look.current >= 0)
            t->setCurrentIndex(look.current);
        break;
    }
    default:
        break;
    }
}

// Status bar panes and toolbar buttons are plain boxes with text.
void paintPlain(QImage& img, const ControlLook& look, bool hasText, ColorRef text)
{
    QPainter p(&img);
    QColor bg = look.hasBackground && !look.background.isNull() ? colorOf(look.background.color) : colorOf(kFaceColor);
    p.fillRect(img.rect(), bg);
    p.setPen(hasText ? colorOf(text) : QColor(0, 0, 0));
    int left = 0;
    for (size_t i = 0; i < look.items.size(); ++i) {
        // widths holds right edges, not widths, and a negative or missing one means the end of the
        // image. On an image 300 wide, {100, 200, -1} gives boxes from 0 to 100, 100 to 200 and
        // 200 to 300.
        int right = i < look.widths.size() && look.widths[i] >= 0 ? look.widths[i] : img.width();
        QRect r(left + 2, 1, std::max(0, right - left - 4), img.height() - 2);
        if (look.kind == ControlLook::Toolbar) {
            int image = i < look.images.size() ? look.images[i] : -1;
            const Bitmap* strip = look.picture;
            const bool labelled = !look.items[i].empty();
            if (look.buttonHeight > 0)
                r.setHeight(std::min(r.height(), look.buttonHeight - 2));
            // The strip is a row of pictures, each imageWidth wide, and the wanted one must lie
            // wholly inside it: picture 3 at a width of 16 needs a strip at least 64 wide.
            // Otherwise the button shows just its label.
            if (image >= 0 && strip && strip->bitsPerPixel() == 32 && look.imageWidth > 0
                && (image + 1) * look.imageWidth <= strip->width()) {
                int w = look.imageWidth, h = std::min(strip->height(), img.height());
                // Centred in the button: one from 0 to 24 with a picture 16 wide starts it at 4. A
                // picture wider than the button starts at its left edge.
                int x0 = left + std::max(0, (right - left - w) / 2);
                // A labelled button has its image at the top, the label below.
                int y0 = labelled ? 3 : std::max(0, (img.height() - h) / 2);
                for (int y = 0; y < h && y0 + y < img.height(); ++y) {
                    const uint32_t* src = reinterpret_cast<const uint32_t*>(strip->row(y)) + image * w;
                    // Both loops stop at the image's edge, as setPixel must not be called outside
                    // it. The strip's alpha is ignored and each pixel is drawn opaque.
                    for (int x = 0; x < w && x0 + x < img.width(); ++x)
                        img.setPixel(x0 + x, y0 + y, src[x] | 0xFF000000u);
                }
                if (labelled)
                    p.drawText(QRect(r.left(), y0 + h + 1, r.width(), std::max(0, r.bottom() - (y0 + h))),
                               Qt::AlignHCenter | Qt::AlignTop, qs(look.items[i]));
            } else if (labelled) {
                p.drawText(r, Qt::AlignCenter, qs(look.items[i]));
            }
            // drawRect's outline extends one pixel beyond the rectangle's width and height, so one
            // is taken off to keep it inside.
            if (i < look.itemDown.size() && look.itemDown[i])
                p.drawRect(r.adjusted(0, 0, -1, -1));
            // A half-transparent layer of light grey over the finished button, so it has to come
            // after picture, label and frame.
            if (i < look.itemEnabled.size() && !look.itemEnabled[i])
                p.fillRect(r, QColor(212, 208, 200, 160)); // greyed
        } else {
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, qs(look.items[i]));
        }
        left = right;
    }
}

// Copies the picture unscaled to the control's top left corner, cut off at the control's size and
// at the clip. A bitmap that is not 32 bits deep is not drawn, and the background stays visible.
void copyPicture(BackBuffer& bb, const Bitmap* pic, int32_t width, int32_t height)
{
    if (!pic || pic->bitsPerPixel() != 32)
        return;
    for (int32_t y = 0; y < pic->height() && y < height; ++y) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(pic->row(y));
        int32_t by = bb.origin.y + y;
        if (by < bb.clip.top || by >= bb.clip.bottom)
            continue;
        // This is the start of the buffer's whole row, not of the control's part, which is why
        // pixels are indexed by bx, with the origin already added.
        uint32_t* dst = reinterpret_cast<uint32_t*>(bb.bits + size_t(by) * size_t(bb.stride));
        for (int32_t x = 0; x < pic->width() && x < width; ++x) {
            int32_t bx = bb.origin.x + x;
            if (bx >= bb.clip.left && bx < bb.clip.right)
                dst[bx] = src[x] | 0xFF000000u;
        }
    }
}

} // namespace

// look is taken by value because the font and the parent's background are filled in here. Once
// beginPaint has succeeded, every path reaches endPaint, even when there is nothing to draw on.
void paintControl(HWND hwnd, ControlLook look, UINT colorMessage)
{
    if (auto st = stateOf(hwnd))
        look.font = st->look;
    PAINTSTRUCT ps;
    if (!beginPaint(hwnd, &ps))
        return;
    BackBuffer bb;
    RECT client;
    getClientRect(hwnd, &client);
    int32_t width = client.right, height = client.bottom;
    if (windowBackBuffer(hwnd, &bb) && bb.bits && width > 0 && height > 0) {
        auto target = Bitmap::wrap(reinterpret_cast<uint32_t*>(bb.bits), bb.width, bb.height, bb.stride);
        Surface dc(target, PixelPoint {bb.origin.x, bb.origin.y},
            PixelRect {bb.clip.left, bb.clip.top, bb.clip.right, bb.clip.bottom});
        bool hasText = false;
        ColorRef text = 0;
        // The parent receives the Surface as its device context and may set a text colour on it;
        // the brush it returns becomes the background. This must precede the rendering, which uses
        // both. A colorMessage of 0 skips the question.
        if (colorMessage) {
            ColorRef before = dc.textColor();
            HWND parent = getParent(hwnd);
            LRESULT r = parent ? sendMessage(parent, colorMessage, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(hwnd)) : 0;
            if (brushOfHandle(reinterpret_cast<HBRUSH>(r), &look.background))
                look.hasBackground = true;
            // The parent's choice is noticed by comparison, so setting the colour that was there
            // already counts as setting none, and the widget keeps its palette's text colour.
            hasText = dc.textColor() != before;
            text = dc.textColor();
        }
        QImage img(width, height, QImage::Format_RGB32);
        // Filled first, so that if Qt cannot be started, or the kind is Picture, the control still
        // gets a plain background.
        img.fill(look.hasBackground && !look.background.isNull() ? colorOf(look.background.color) : colorOf(kFaceColor));
        if (look.kind == ControlLook::StatusBar || look.kind == ControlLook::Toolbar) {
            paintPlain(img, look, hasText, text);
        } else if (look.kind != ControlLook::Picture && ui::QtHost::start()) {
            // The lambda uses locals by reference and img is read right afterwards, so this
            // depends on call returning only when the lambda has run. showList uses post, and
            // therefore copies.
            ui::QtHost::call([&] {
                if (QWidget* w = widgetFor(look.kind)) {
                    setUp(w, look, width, height, hasText, text);
                    w->render(&img);
                }
            });
        }
        for (int32_t y = 0; y < height; ++y) {
            // Row y of the control is row origin.y + y of the top-level buffer. With an origin of
            // 40 and a clip top of 45, rows 0 to 4 are skipped.
            int32_t by = bb.origin.y + y;
            if (by < bb.clip.top || by >= bb.clip.bottom)
                continue;
            const uint32_t* src = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
            uint32_t* dst = reinterpret_cast<uint32_t*>(bb.bits + size_t(by) * size_t(bb.stride));
            for (int32_t x = 0; x < width; ++x) {
                int32_t bx = bb.origin.x + x;
                if (bx >= bb.clip.left && bx < bb.clip.right)
                    dst[bx] = src[x] | 0xFF000000u;
            }
        }
        // After the loop above, which would otherwise cover the picture with the background.
        if (look.kind == ControlLook::Picture)
            copyPicture(bb, look.picture, width, height);
    }
    endPaint(hwnd, &ps);
}

// Finds the text position under a point by asking the same widget, set up the same way as for
// painting, so the answer agrees with what is on the screen. Colours do not matter for this and
// are not passed. Gives -1 for other kinds, without a client rectangle or when Qt cannot be
// started.
int32_t editPositionAt(HWND hwnd, ControlLook look, POINT point)
{
    RECT client;
    if (look.kind != ControlLook::LineEdit || !getClientRect(hwnd, &client) || !ui::QtHost::start())
        return -1;
    if (auto st = stateOf(hwnd))
        look.font = st->look;
    int32_t at = -1;
    ui::QtHost::call([&] {
        auto* e = static_cast<QLineEdit*>(widgetFor(look.kind));
        setUp(e, look, client.right, client.bottom, false, 0);
        at = e->cursorPositionAt(QPoint(point.x, point.y));
    });
    return at;
}

// Measures the tabs with the widget that paints them, so hit tests match the picture. The
// rectangles are in client coordinates and in the order of look.items; the result is empty where
// editPositionAt would give -1.
std::vector<RECT> tabRects(HWND hwnd, ControlLook look)
{
    std::vector<RECT> out;
    RECT client;
    if (look.kind != ControlLook::Tabs || !getClientRect(hwnd, &client) || !ui::QtHost::start())
        return out;
    if (auto st = stateOf(hwnd))
        look.font = st->look;
    ui::QtHost::call([&] {
        auto* t = static_cast<QTabBar*>(widgetFor(look.kind));
        setUp(t, look, client.right, client.bottom, false, 0);
        for (int i = 0; i < t->count(); ++i) {
            QRect r = t->tabRect(i);
            // QRect's right() and bottom() are the last pixels inside, while a RECT ends one past
            // them: a tab at 0 that is 50 wide has right() 49 and a RECT right of 50.
            out.push_back(RECT {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
        }
    });
    return out;
}

} // namespace platform::controls
