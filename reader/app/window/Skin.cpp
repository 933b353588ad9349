/*
 * Reads skins from an XML list and dresses a reader window in one of them: a picture or plain
 * frame, a screen area for the page and buttons to press. SkinManager::load() fills the list, with
 * a built-in skin when it would be empty. apply() detaches the skin in use and attaches another,
 * which passes its font limits and, where allowed, its margins and colours to the preferences and
 * its bounds to the controller. While attached, the skin paints itself, handles presses and tells
 * in arrange() where the page goes.
 */
#include "reader/app/support/AnsiBytes.h"
#include "foundation/text/CharTables.h"
#include "reader/app/window/Skin.h"

#include "reader/app/support/CombinePath.h"
#include "reader/app/support/ProgramFolder.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/view/ReaderView.h"
#include "reader/engine/PictureObject.h"

#include "foundation/text/ByteString.h"
#include "foundation/files/FilePath.h"
#include "platform/system/Files.h"
#include "foundation/ui/Canvas.h"
#include "foundation/xml/XmlParser.h"
#include "platform/Window.h"

#include <string>

using foundation::Color;
using foundation::Point;
using foundation::Rect;
using foundation::String;

namespace reader {

namespace {

// Skin values come from a file: anything outside this range counts as 0.
constexpr int32_t SKIN_COORDINATE_LIMIT = 16384;

// Setting bit 0x20 turns ASCII capitals into small letters, 'S' (0x53) into 's' (0x73), and leaves
// digits as they are.
bool equalsNoCase(const String& text, const char* name)
{
    const std::string a = ansiBytes(text);
    size_t i = 0;
    for (; name[i]; ++i)
        if (i >= a.size() || (a[i] | 0x20) != (name[i] | 0x20))
            return false;
    return i == a.size();
}

// Out-of-range values become 0 and not the nearest limit: -5 and 20000 both give 0, 16384 stays.
int32_t clampCoordinate(int32_t v) { return v < 0 || v > SKIN_COORDINATE_LIMIT ? 0 : v; }

// "#1A2B3C" gives 26, 43 and 60, as 1A is 1 * 16 + 10. A wrong length, a missing # or a character
// that is no hex digit gives the default colour.
Color parseColor(const String& value)
{
    const std::string s = ansiBytes(value);
    Color black;
    if (s.size() != 7 || s[0] != '#')
        return black;
    uint8_t rgb[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = foundation::hexDigitValue(uint8_t(s[1 + 2 * i])), lo = foundation::hexDigitValue(uint8_t(s[2 + 2 * i]));
        if (hi < 0 || lo < 0)
            return black;
        rgb[i] = uint8_t(hi * 16 + lo);
    }
    Color c;
    c.setRgb(rgb[0], rgb[1], rgb[2]);
    return c;
}

// The position in the table is the action's value, so its order must match the SKIN_ constants. An
// unknown name counts as power.
int32_t actionOf(const String& name)
{
    static const char* const names[] = {"power", "up", "down", "next", "previous", "enter", "space", "back", "tab"};
    for (int32_t i = 0; i < 9; ++i)
        if (equalsNoCase(name, names[i]))
            return i;
    return SKIN_POWER;
}

// Reads the skin's description out of one "skin" element.
class SkinReader {
public:
    SkinReader(foundation::XmlParser& parser, const String& listPath, const String& programFolder)
        : parser_(parser), listPath_(listPath), programFolder_(programFolder)
    {
    }

    // Elements may come in any order and unknown ones are skipped; a missing element keeps the
    // values the skin already had. Buttons add up in file order, which decides between overlapping
    // ones in onPointerDown().
    void read(int32_t element, Skin& skin)
    {
        skin.selected = flag(element, "selected", 0, true);
        skin.force = flag(element, "force", 0, true);
        const foundation::XmlNode& node = parser_.node(element);
        for (uint32_t i = 0; i < node.children.count(); ++i) {
            const int32_t child = *node.children.get(i);
            if (parser_.node(child).kind != foundation::XML_ELEMENT)
                continue;
            const String name = parser_.node(child).text;
            if (equalsNoCase(name, "device")) {
                attribute(child, "name", skin.deviceName);
                attribute(child, "os", skin.os);
            } else if (equalsNoCase(name, "filename")) {
                // Picture and icon library are found from the list file's path, StartUrl below
                // from the program folder.
                combinePath(listPath_, textOf(child), skin.pictureFile);
            } else if (equalsNoCase(name, "iconlibrary")) {
                combinePath(listPath_, textOf(child), skin.iconLibraryFile);
            } else if (equalsNoCase(name, "StartUrl")) {
                combinePath(programFolder_, textOf(child), skin.startUrl);
            } else if (equalsNoCase(name, "screen")) {
                readScreen(child, skin.screen);
            } else if (equalsNoCase(name, "font")) {
                attribute(child, "face", skin.fontFace);
                skin.fontBase = uint8_t(number(child, "basesize", skin.fontBase));
                skin.fontMin = uint8_t(number(child, "minsize", skin.fontMin));
                skin.fontMax = uint8_t(number(child, "maxsize", skin.fontMax));
                skin.fontStep = uint8_t(number(child, "step", skin.fontStep));
            } else if (equalsNoCase(name, "button")) {
                SkinButton b;
                b.x = clampCoordinate(number(child, "x", 0));
                b.y = clampCoordinate(number(child, "y", 0));
                b.width = clampCoordinate(number(child, "width", 0));
                b.height = clampCoordinate(number(child, "height", 0));
                String action;
                b.action = attribute(child, "action", action) ? actionOf(action) : SKIN_POWER;
                skin.buttons.push_back(b);
            }
        }
    }

private:
    void readScreen(int32_t e, SkinScreen& s)
    {
        s.rect.x = clampCoordinate(number(e, "x", s.rect.x));
        s.rect.y = clampCoordinate(number(e, "y", s.rect.y));
        s.rect.width = clampCoordinate(number(e, "width", s.rect.width));
        s.rect.height = clampCoordinate(number(e, "height", s.rect.height));
        s.xMargin = clampCoordinate(number(e, "xmargin", s.xMargin));
        s.yMargin = clampCoordinate(number(e, "ymargin", s.yMargin));
        String value;
        if (attribute(e, "backcolor", value))
            s.backColor = parseColor(value);
        if (attribute(e, "highlightcolor", value))
            s.highlightColor = parseColor(value);
        // Passing true lets the text "true" switch these two on, but "false" does not switch them
        // off; the two flags further down work the other way, so toolbar="true" leaves the default
        // as it was.
        s.maximized = flag(e, "maximized", s.maximized, true);
        s.resizable = flag(e, "resizable", s.resizable, true);
        const int32_t columns = number(e, "nbcolumns", s.columns);
        // Checked before the cast to 16 bits, which would turn 65540 into 4; 0 and 20 both give
        // one column.
        s.columns = uint16_t(columns < 1 || columns > 16 ? 1 : columns);
        s.toolbar = flag(e, "toolbar", s.toolbar, false);
        s.touchscreenTurnPage = flag(e, "touchscreen_turnpage", s.touchscreenTurnPage, false);
    }

    bool attribute(int32_t e, const char* name, String& value)
    {
        if (!parser_.getAttribute(e, name, value))
            return false;
        value.selectAll();
        return true;
    }

    int32_t number(int32_t e, const char* name, int32_t fallback)
    {
        String value;
        return attribute(e, name, value) ? int32_t(value.parseNumber(10)) : fallback;
    }

    // setOn: "true" sets the flag; otherwise "false" clears it.
    uint8_t flag(int32_t e, const char* name, uint8_t fallback, bool setOn)
    {
        String value;
        if (!attribute(e, name, value))
            return fallback;
        if (setOn)
            return equalsNoCase(value, "true") ? 1 : fallback;
        return equalsNoCase(value, "false") ? 0 : fallback;
    }

    // Joins the element's direct text pieces, without text inside nested elements, and trims the
    // blanks at both ends.
    String textOf(int32_t e)
    {
        std::string text;
        const foundation::XmlNode& node = parser_.node(e);
        for (uint32_t i = 0; i < node.children.count(); ++i) {
            const foundation::XmlNode& child = parser_.node(*node.children.get(i));
            if (child.kind == foundation::XML_TEXT)
                text += ansiBytes(child.text);
        }
        const size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return String();
        // For two blanks, a.gif and one blank, first is 2 and the last kept character 6, so 5
        // characters are taken. The all-blank case has returned above, as substr() throws on npos.
        text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
        return ansiString(text);
    }

    foundation::XmlParser& parser_;
    const String& listPath_;
    const String& programFolder_;
};

} // namespace

Skin::Skin()
{
    fontFace = String::fromCString("Arial");
    fontFace.selectAll();
    buttons.reserve(6);
}

Skin::~Skin() { detach(); }

// Copies the description and the display state but not controller or picture; the copy gets those
// from its own attach().
void Skin::assignFrom(const Skin& o)
{
    pictureFile = o.pictureFile;
    iconLibraryFile = o.iconLibraryFile;
    bounds = o.bounds;
    startUrl = o.startUrl;
    deviceName = o.deviceName;
    this->os = o.os;
    screen = o.screen;
    fontFace = o.fontFace;
    fontBase = o.fontBase;
    fontMin = o.fontMin;
    fontMax = o.fontMax;
    fontStep = o.fontStep;
    buttons = o.buttons;
    fullScreen = o.fullScreen;
    screenOn = o.screenOn;
    selected = o.selected;
    force = o.force;
}

void makeBuiltInSkin(Skin& skin)
{
    skin.deviceName = String::fromCString("PC");
    skin.os = String::fromCString("Default");
    skin.deviceName.selectAll();
    skin.os.selectAll();
    // Height 0 means no fixed size: attach() gets bounds 570 wide and 0 high, for which apply()
    // leaves the window's size alone, and outside full screen arrange() gives the page all the
    // room, since no picture is named and the screen is resizable.
    skin.screen.rect = Rect{0, 0, 570, 0};
    skin.screen.resizable = 1;
    skin.fontBase = 20;
    skin.fontMin = 16;
    skin.fontMax = 35;
    skin.fontStep = 2;
}

void Skin::attach(ReaderController* c)
{
    controller = c;
    picture = nullptr;
    foundation::Size natural{0, 0};
    if (c && c->library && pictureFile.byteLength() > 0) {
        const std::string path = ansiBytes(pictureFile);
        picture = engine::createLocationPicture(*c->library, foundation::ByteString(path.data(), uint32_t(path.size())),
                                                nullptr);
        bool skip = false, keepAspect = false;
        // A picture without a usable size would give empty bounds, so it is dropped and the
        // screen's measures are used.
        if (picture && (!picture->naturalSize(natural, skip, keepAspect) || natural.width <= 0 || natural.height <= 0))
            picture = nullptr;
    }
    // Without a picture the screen gets an equal border on both sides: x 20 and width 400 make
    // 440.
    if (picture)
        bounds = Rect{0, 0, natural.width, natural.height};
    else
        bounds = Rect{0, 0, screen.rect.width + 2 * screen.rect.x, screen.rect.height + 2 * screen.rect.y};
    if (!c)
        return;
    if (ReaderPreferences* p = c->preferences) {
        // The limits go in first because setFontSize() below wraps within them.
        p->fontMin = fontMin;
        p->fontMax = fontMax;
        p->fontStep = fontStep;
        p->fontBase = fontBase;
        // What the user has set is kept unless the skin forces its own or load() found no stored
        // font name.
        if (force || p->fresh) {
            p->setFontSize(fontBase);
            p->skinXMargin = screen.xMargin;
            p->skinYMargin = screen.yMargin;
            p->setMargins(Point{screen.xMargin, screen.yMargin});
            p->fontFamily = fontFace;
            p->columns = screen.columns;
            p->turnPage = screen.touchscreenTurnPage;
            // paint() fills the lit screen with this same colour, so page and screen match.
            p->backgroundColor = screen.highlightColor;
        }
    }
    c->setBarsAllowed(screen.toolbar != 0, true);
    if (c->view)
        c->view->applyPreferences();
    screenOn = 1;
    if (c->canvas)
        WindowElement::attach(c->canvas);
    c->setBounds(bounds);
}

void Skin::detach()
{
    picture = nullptr;
    WindowElement::detach();
    controller = nullptr;
}

void Skin::setFullScreen(bool on)
{
    if (on) {
        bounds = Rect{0, 0, platform::getSystemMetrics(platform::SM_CXSCREEN),
                      platform::getSystemMetrics(platform::SM_CYSCREEN)};
        fullScreen = 1;
        screen.rect = defaultWindowRect();
    } else {
        fullScreen = 0;
        bounds = defaultWindowRect();
    }
    if (controller)
        controller->setBounds(bounds);
}

bool Skin::hitTest(const Point& p)
{
    if (!bounds.contains(p))
        return false;
    // Points on the lit screen belong to the page and are refused; with the screen off the whole
    // skin takes them.
    return !screenOn || !screen.rect.contains(p);
}

// The first button in the list that holds the point decides, and later ones under it are not
// tried.
bool Skin::onPointerDown(const Point& p)
{
    for (const SkinButton& b : buttons) {
        if (!Rect{b.x, b.y, b.width, b.height}.contains(p))
            continue;
        switch (b.action) {
        case SKIN_POWER:
            screenOn = !screenOn;
            if (controller) {
                // Relayout comes after the toggle because arrange() gives the page an empty
                // rectangle while the screen is off.
                controller->relayout();
                if (controller->canvas)
                    controller->canvas->invalidate(&screen.rect);
            }
            return true;
        case SKIN_UP:
        case SKIN_PREVIOUS:
            // While the screen is off the press is still taken but turns no page.
            if (screenOn && controller && controller->view)
                controller->view->gotoRelative(-1);
            return true;
        case SKIN_DOWN:
        case SKIN_NEXT:
            if (screenOn && controller && controller->view)
                controller->view->gotoRelative(1);
            return true;
        case SKIN_SPACE:
            if (screenOn && controller)
                controller->toggleBars();
            return false;
        case SKIN_BACK:
            if (screenOn && controller && controller->view)
                controller->view->back();
            return true;
        default:
            return false;
        }
    }
    return false;
}

void Skin::paint(const Rect* dirty)
{
    foundation::Canvas* canvas = controller ? controller->canvas : nullptr;
    if (!canvas)
        return;
    Color fill;
    fill.value = fullScreen ? 0 : 0x00FFFFFF;
    canvas->setPenColor(Color{Color::NONE});
    canvas->setFillColor(fill);
    if (!picture || !picture->draw(*canvas, bounds, dirty))
        canvas->drawRect(bounds, true);
    // Drawn after the picture, which would otherwise cover the screen area.
    canvas->setFillColor(screenOn ? screen.highlightColor : screen.backColor);
    canvas->drawRect(screen.rect, true);
}

Rect& Skin::arrange(Rect& out, const Rect& available)
{
    // A screen that is off leaves the page no room. The next test is on the file name, not the
    // loaded picture, so a skin whose picture failed to load still keeps its fixed screen.
    if (!screenOn)
        out = Rect{};
    else if (pictureFile.byteLength() == 0 && screen.resizable && !fullScreen)
        out = available;
    else
        out = screen.rect;
    return out;
}

SkinManager::SkinManager(const String& folder) : programFolder(folder) { skins.reserve(6); }

SkinManager::~SkinManager()
{
    // Before the skins are freed, as attachedSkin points to one of them.
    detach();
    skins.clear();
}

// The sign is tested before the cast, which would make -1 a huge index; apply() and
// installIconLibrary() rely on null for a bad index.
Skin* SkinManager::skin(int32_t index) const
{
    return index >= 0 && uint32_t(index) < skins.size() ? skins[size_t(index)].get() : nullptr;
}

void SkinManager::load(const String& path)
{
    // Set before loadText(), whose reader resolves picture paths against it.
    combinePath(programFolder, path, skinListPath);
    String text;
    if (!text.loadFile(skinListPath)) {
        setError(SKIN_ERROR_LOAD);
        skins.clear();
    } else {
        text.selectAll();
        loadText(text);
    }
    if (skins.empty()) {
        skins.push_back(std::make_unique<Skin>());
        makeBuiltInSkin(*skins.back());
    }
}

void SkinManager::loadText(String& text)
{
    foundation::XmlParser parser;
    parser.setMode(foundation::XML_MODE_XML);
    parser.parse(text);
    const int32_t root = parser.rootElement();
    if (root >= 0 && equalsNoCase(parser.node(root).text, "skinlist")) {
        SkinReader reader(parser, skinListPath, programFolder);
        const uint32_t n = parser.node(root).children.count();
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t child = *parser.node(root).children.get(i);
            if (parser.node(child).kind != foundation::XML_ELEMENT || !equalsNoCase(parser.node(child).text, "skin"))
                continue;
            auto skin = std::make_unique<Skin>();
            reader.read(child, *skin);
            skins.push_back(std::move(skin));
        }
    }
    // load() makes the same check; here it serves a text passed in directly, which then also ends
    // with a skin.
    if (skins.empty()) {
        skins.push_back(std::make_unique<Skin>());
        makeBuiltInSkin(*skins.back());
    }
}

// The first skin marked wins; 0 when none is, which load() makes a valid index by not leaving the
// list empty.
int32_t SkinManager::selectedIndex() const
{
    for (size_t i = 0; i < skins.size(); ++i)
        if (skins[i]->selected)
            return int32_t(i);
    return 0;
}

void SkinManager::installIconLibrary(int32_t index)
{
    Skin* s = skin(index);
    if (!s || s->iconLibraryFile.byteLength() == 0)
        return;
    String target = programFolder;
    // Appended with no separator, so programFolder has to end with one. The false below lets the
    // copy replace a file already there.
    target.append(String::fromCString("InkvaleCommonImages.prc"));
    platform::copyFile(foundation::toPathArg(s->iconLibraryFile), foundation::toPathArg(target), false);
}

void SkinManager::apply(platform::HWND window, int32_t index)
{
    detach();
    Skin* s = skin(index);
    if (!s)
        return;
    s->attach(controller);
    attachedSkin = s;
    // Bounds of 400 by 300 give a window of 408 by 346; empty bounds, as the built-in skin has,
    // leave its size alone.
    if (window && s->bounds.width > 0 && s->bounds.height > 0)
        platform::setWindowPos(window, nullptr, 0, 0, s->bounds.width + 8, s->bounds.height + 46,
                               platform::SWP_NOMOVE | platform::SWP_NOZORDER);
}

void SkinManager::detach()
{
    if (attachedSkin)
        attachedSkin->detach();
    attachedSkin = nullptr;
}

void SkinManager::setFullScreen(platform::HWND window, bool on)
{
    if (!attachedSkin)
        return;
    attachedSkin->setFullScreen(on);
    if (!window)
        return;
    const Rect& b = attachedSkin->bounds;
    // On a 1920 by 1080 screen this gives 1928 by 1088 at -4, -4, so the window reaches 4 pixels
    // past each edge; leaving full screen also takes it out of the topmost group.
    if (on)
        platform::setWindowPos(window, platform::HWND_TOPMOST, -4, -4, b.width + 8, b.height + 8, 0);
    else
        platform::setWindowPos(window, platform::HWND_NOTOPMOST, b.x, b.y, b.width, b.height, 0);
}

} // namespace reader
