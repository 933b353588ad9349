// Builds a program's string tables and dialog tables from a plain resource
// script, as a C++ source compiled into the program:
//   makeresources <script.txt> <out.cpp> <data header> <namespace>
// The source defines the arrays the data header declares: kStringTables
// (one per language), kDialogs and kBitmaps.
//
// Script lines ('#' starts a comment line, blank lines are skipped):
//   strings <language>                  the texts of one language follow
//   <id> <text>                         ASCII with \n \t \\ and \xHH (a 1252 byte)
//   dialog <id> <x> <y> <cx> <cy> <caption>
//   <kind> <id> <x> <y> <cx> <cy> [hidden] [first] <text>   one control, until "end"
//   menu <id>                           in a dialog: its menu bar
// Kinds: push, default, check, radio, static, combo, progress,
// smoothprogress, edit, password, readonly (edits), group, tree, picture (its
// text is the number of a bitmap). Id -1 is a control without id.
//   menu <id>                           a menu, until "end": "popup <text>"
//                                       ... "endpopup", "item <id> [checked]
//                                       [greyed] <text>", "separator"
//   bitmap <id> <width> <height>        palette lines "<char> <rrggbb>", a
//                                       line "=", then <height> rows, "end"
#include "platform/controls/ControlTypes.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/Menu.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Works in two stages: main first reads the script line by line into the structs below and a map
// of texts per language, then prints those lists into one string and writes it out. The readers
// number and restText consume the same stream over a line, so they have to be called in the order
// of the fields. An error in the script ends the program through fail, which reports g_file and
// g_line, so each loop that fetches a line must also count it. The output file is opened after the
// whole script has been accepted, so a rejected script leaves it as it was.
struct Item {
    ControlKind kind;
    long id;
    long x, y, cx, cy;
    // The bits controlOf gives for the kind, plus WS_GROUP when the line carries the "first" flag.
    uint32_t style;
    bool hidden;
    std::string text;
};

struct BitmapSource {
    long id;
    long width, height;
    // Row after row from the top, without padding; main accepts a bitmap when this holds exactly
    // width * height entries.
    std::vector<uint32_t> pixels; // 0xFFRRGGBB
};

// One entry of a menu kept as a flat list: nesting is told by depth alone, and "endpopup" leaves
// no entry. A popup at depth 0 is followed by its own entries at depth 1, and the next entry back
// at depth 0 is its sibling.
struct MenuItemSource {
    int depth;
    uint32_t flags;
    // Stays 0 for popups and separators; real items start at 1.
    long id;
    std::string text;
};

struct MenuSource {
    long id;
    std::vector<MenuItemSource> items;
};

struct DialogSource {
    long id;
    long x, y, cx, cy;
    std::string caption;
    std::vector<Item> items;
    // Id of the menu bar, 0 for none, which cannot clash because menu ids start at 1. Just the
    // number is kept, so the menu may come before or after the dialog in the script.
    long menu = 0;
};

std::string g_file;
// Counts from 1 once reading starts; 0 in a message means the script could not be opened.
int g_line = 0;

// Marked noreturn because callers go on without a check of their own, for instance using a value
// that would be invalid had this come back.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s:%d: %s\n", g_file.c_str(), g_line, what.c_str());
    std::exit(1);
}

// Reads the next decimal field and ends the program unless it lies in low..high, both included. A
// missing field, a word or a value too big for long makes the extraction fail and is refused the
// same way.
long number(std::istringstream& in, long low, long high, const char* what)
{
    long v = 0;
    if (!(in >> v) || v < low || v > high)
        fail(std::string("bad ") + what);
    return v;
}

// The rest of the line after one blank, escapes resolved.
std::string restText(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    // Just the one separating blank goes, so further blanks are kept as part of the text. A line
    // with no text gives an empty string.
    if (!rest.empty() && rest[0] == ' ')
        rest.erase(0, 1);
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        if (c >= 0x80)
            fail("text must be ASCII (write \\xHH for a 1252 byte)");
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Steps onto the character after the backslash; a backslash with nothing behind it is
        // refused before rest[i] is read.
        if (++i >= rest.size())
            fail("escape at the end of the line");
        switch (rest[i]) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case '\\': out.push_back('\\'); break;
        case 'x': {
            // Here i is at the 'x', so both digits must lie at i + 1 and i + 2. In "\x80" the size
            // is 4 and i is 1, and 3 is still inside.
            if (i + 2 >= rest.size())
                fail("short \\x escape");
            const std::string hex = rest.substr(i + 1, 2);
            char* end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            // A zero byte is refused because the tables carry no length beside a text, so it would
            // cut the literal short.
            if (hex.size() != 2 || *end || v <= 0)
                fail("bad \\x escape");
            out.push_back(static_cast<char>(v));
            // Skips the two digits; the loop's own increment then moves past the last of them.
            i += 2;
            break;
        }
        default: fail("unknown escape");
        }
    }
    return out;
}

// A C++ literal of 1252 bytes: octal escapes for everything but plain ASCII.
std::string literal(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7F || c == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// Looks up a script word and fills kind and style, leaving both untouched when the word is
// unknown. Several words share one kind and differ in style alone: "push", "check" and "group" are
// all Button, "static" and "picture" both Static.
bool controlOf(const std::string& word, ControlKind& kind, uint32_t& style)
{
    static const std::map<std::string, std::pair<ControlKind, uint32_t>> kinds = {
        {"push", {ControlKind::Button, BS_PUSHBUTTON | WS_TABSTOP}},
        {"default", {ControlKind::Button, BS_DEFPUSHBUTTON | WS_TABSTOP}},
        {"check", {ControlKind::Button, BS_AUTOCHECKBOX | WS_TABSTOP}},
        {"radio", {ControlKind::Button, BS_AUTORADIOBUTTON | WS_TABSTOP}},
        {"static", {ControlKind::Static, SS_LEFT}},
        {"combo", {ControlKind::ComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP}},
        {"progress", {ControlKind::ProgressBar, 0}},
        {"smoothprogress", {ControlKind::ProgressBar, PBS_SMOOTH}},
        {"picture", {ControlKind::Static, SS_BITMAP}},
        {"edit", {ControlKind::Edit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP}},
        {"password", {ControlKind::Edit, ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP}},
        {"readonly", {ControlKind::Edit, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER}},
        {"group", {ControlKind::Button, BS_GROUPBOX}},
        {"tree", {ControlKind::TreeView, TVS_HASLINES | TVS_SHOWSELALWAYS | TVS_SINGLEEXPAND | WS_BORDER | WS_TABSTOP}},
    };
    auto it = kinds.find(word);
    if (it == kinds.end())
        return false;
    kind = it->second.first;
    style = it->second.second;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: makeresources <script.txt> <out.cpp> <data header> <namespace>\n");
        return 2;
    }
    g_file = argv[1];
    // Binary mode keeps the bytes as they are, so a carriage return is stripped by hand below and
    // both kinds of line ending work on any platform.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
        fail("cannot read the script");
    std::map<std::string, std::map<long, std::string>> tables;
    // The map sorts languages by name; this list keeps the order of their first "strings" line,
    // which is the order of the output.
    std::vector<std::string> languageOrder;
    std::vector<DialogSource> dialogs;
    std::vector<BitmapSource> bitmaps;
    std::vector<MenuSource> menus;
    std::string language;
    // Points into dialogs, so that vector must not grow while this is set. It holds because a
    // "dialog" line is recognised only when no dialog is open.
    DialogSource* open = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        ++g_line;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        // A '#' counts as a comment at the start of a line only; further on it belongs to the
        // text.
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream words(line.substr(first));
        std::string word;
        words >> word;
        // An open dialog claims each line before the other branches see it. That is why "menu"
        // here names the menu bar instead of starting a menu, and why "strings" or "bitmap" before
        // "end" is refused as an unknown control kind.
        if (open) {
            if (word == "end") {
                open = nullptr;
                continue;
            }
            if (word == "menu") {
                open->menu = number(words, 1, 65535, "menu id");
                continue;
            }
            Item item{};
            if (!controlOf(word, item.kind, item.style))
                fail("unknown control kind \"" + word + "\"");
            item.id = number(words, -1, 65535, "control id");
            item.x = number(words, 0, 32767, "x");
            item.y = number(words, 0, 32767, "y");
            item.cx = number(words, 0, 32767, "width");
            item.cy = number(words, 0, 32767, "height");
            // Flags: "hidden", and "first" for the first control of a group
            // (WS_GROUP: radio buttons up to the next one belong together).
            for (;;) {
                // Reads one word ahead and returns to the mark when it is no flag, so the text
                // keeps its first word and its leading blank. Flags may come in either order. A
                // text that itself begins with "hidden" or "first" needs an escape, as in
                // \x66irst.
                const auto mark = words.tellg();
                std::string flag;
                if (words >> flag && flag == "hidden") {
                    item.hidden = true;
                } else if (flag == "first") {
                    item.style |= WS_GROUP;
                } else {
                    // Reading the last word of a line sets the end-of-file state, which has to be
                    // cleared before seeking back.
                    words.clear();
                    words.seekg(mark);
                    break;
                }
            }
            item.text = restText(words);
            open->items.push_back(std::move(item));
        } else if (word == "strings") {
            if (!(words >> language) || language.size() != 2)
                fail("a language is two letters");
            // A language may be taken up again by a later "strings" line; it is listed once and
            // its texts are added to the same table.
            if (!tables.count(language))
                languageOrder.push_back(language);
            // Creates the table even if no text follows, so that the count above finds the
            // language next time.
            tables[language];
        } else if (word == "menu") {
            MenuSource menu{};
            menu.id = number(words, 1, 65535, "menu id");
            int depth = 0;
            bool ended = false;
            // Menu lines are consumed here straight from the script, with the same trimming and
            // comment rules as the outer loop.
            while (std::getline(in, line)) {
                ++g_line;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                const size_t start = line.find_first_not_of(" \t");
                if (start == std::string::npos || line[start] == '#')
                    continue;
                std::istringstream menuWords(line.substr(start));
                std::string kind;
                menuWords >> kind;
                if (kind == "end") {
                    ended = true;
                    break;
                }
                // Takes the depth before a popup raises it, so a popup sits on the level of its
                // siblings and its contents one deeper.
                MenuItemSource item{depth, 0, 0, ""};
                if (kind == "popup") {
                    item.flags = MF_POPUP;
                    item.text = restText(menuWords);
                    ++depth;
                } else if (kind == "endpopup") {
                    if (depth == 0)
                        fail("endpopup without popup");
                    --depth;
                    continue;
                } else if (kind == "separator") {
                    item.flags = MF_SEPARATOR;
                } else if (kind == "item") {
                    item.id = number(menuWords, 1, 65535, "menu item id");
                    // Same look-ahead as for the control flags: a word that is neither "checked"
                    // nor "greyed" is given back to the text.
                    for (;;) {
                        const auto mark = menuWords.tellg();
                        std::string flag;
                        if (menuWords >> flag && flag == "checked") {
                            item.flags |= MF_CHECKED;
                        } else if (flag == "greyed") {
                            item.flags |= MF_GRAYED;
                        } else {
                            menuWords.clear();
                            menuWords.seekg(mark);
                            break;
                        }
                    }
                    item.text = restText(menuWords);
                } else {
                    fail("unknown menu line \"" + kind + "\"");
                }
                menu.items.push_back(std::move(item));
            }
            // Catches both a script that ends before "end" and a popup still open at "end".
            if (!ended || depth != 0)
                fail("menu " + std::to_string(menu.id) + " is not complete");
            menus.push_back(std::move(menu));
        } else if (word == "bitmap") {
            BitmapSource b{};
            b.id = number(words, 1, 65535, "bitmap id");
            b.width = number(words, 1, 256, "width");
            b.height = number(words, 1, 256, "height");
            std::map<char, uint32_t> palette;
            bool rows = false;
            // Lines are taken whole here, without trimming or skipping, since a blank or '#' may
            // be a palette character and rows are measured by their exact length.
            while (std::getline(in, line)) {
                ++g_line;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line == "end")
                    break;
                if (!rows) {
                    if (line == "=") {
                        rows = true;
                        continue;
                    }
                    char* end = nullptr;
                    // end is set only when the line has the right shape. The test below checks the
                    // shape first, so *end is not reached while end is still null.
                    const unsigned long rgb = line.size() == 8 && line[1] == ' ' ? std::strtoul(line.c_str() + 2, &end, 16) : 0;
                    if (line.size() != 8 || line[1] != ' ' || *end || palette.count(line[0]))
                        fail("expected a palette line \"<char> <rrggbb>\"");
                    // The top byte makes the colour opaque: "r ff8000" is stored as 0xFFFF8000.
                    palette[line[0]] = 0xFF000000u | static_cast<uint32_t>(rgb);
                    continue;
                }
                if (static_cast<long>(line.size()) != b.width)
                    fail("a row of " + std::to_string(b.width) + " characters expected");
                for (char c : line) {
                    auto it = palette.find(c);
                    if (it == palette.end())
                        fail(std::string("character not in the palette: ") + c);
                    b.pixels.push_back(it->second);
                }
            }
            // line is "end" only if the loop stopped on it rather than at the end of the script.
            // As each row has the full width, the pixel total also proves the number of rows.
            if (line != "end" || static_cast<long>(b.pixels.size()) != b.width * b.height)
                fail("bitmap " + std::to_string(b.id) + " is not complete");
            bitmaps.push_back(std::move(b));
        } else if (word == "dialog") {
            DialogSource d{};
            d.id = number(words, 1, 65535, "dialog id");
            d.x = number(words, 0, 32767, "x");
            d.y = number(words, 0, 32767, "y");
            d.cx = number(words, 1, 32767, "width");
            d.cy = number(words, 1, 32767, "height");
            d.caption = restText(words);
            dialogs.push_back(std::move(d));
            open = &dialogs.back();
        } else {
            // Any first word that is no keyword is taken as a string id, so a misspelt keyword
            // ends up here and is reported as a bad id or as a missing "strings" line.
            if (language.empty())
                fail("a text before any \"strings\" line");
            char* end = nullptr;
            const long id = std::strtol(word.c_str(), &end, 10);
            if (*end || id < 0 || id > 65535)
                fail("bad string id \"" + word + "\"");
            // emplace does not overwrite, so its false result reveals an id already used in this
            // language, even under an earlier "strings" line.
            if (!tables[language].emplace(id, restText(words)).second)
                fail("string " + word + " given twice");
        }
    }
    if (open)
        fail("dialog without \"end\"");

    // Collected in memory first. Constants at namespace scope are private to their source by
    // default, so the included data header has to come before the definitions to make the tables
    // visible elsewhere.
    std::ostringstream out;
    out << "// Made by makeresources from " << argv[1] << ".\n";
    out << "#include \"" << argv[3] << "\"\n\nnamespace " << argv[4] << " {\n\nnamespace {\n\n";
    for (const std::string& lang : languageOrder) {
        out << "const foundation::ResourceStringEntry kStrings_" << lang << "[] = {\n";
        // The map yields the rows in ascending id, whatever their order in the script.
        for (const auto& [id, text] : tables[lang])
            out << "    {" << id << ", " << literal(text) << "},\n";
        // C++ has no empty arrays, so an empty list gets one dummy row here and in the blocks
        // below. The counts printed later stay 0, so readers must go by the count and not by the
        // array's size.
        if (tables[lang].empty())
            out << "    {0, \"\"},\n";
        out << "};\n\n";
    }
    for (const DialogSource& d : dialogs) {
        // The id is part of the array's name, so each dialog needs an id of its own for the result
        // to compile; the same goes for menus and bitmaps.
        out << "const DialogItemData kDialog" << d.id << "Items[] = {\n";
        // Values are printed in the positional order of the row type. std::hex stays in force
        // until changed, so std::dec must follow the style or later numbers would come out in hex.
        for (const Item& i : d.items)
            out << "    {" << static_cast<int>(i.kind) << ", " << i.id << ", " << literal(i.text) << ", " << i.x << ", "
                << i.y << ", " << i.cx << ", " << i.cy << ", 0x" << std::hex << i.style << std::dec << "u, "
                << (i.hidden ? "true" : "false") << "},\n";
        if (d.items.empty())
            out << "    {0, -1, \"\", 0, 0, 0, 0, 0u, true},\n";
        out << "};\n\n";
    }
    for (const MenuSource& m : menus) {
        out << "const foundation::MenuItemData kMenu" << m.id << "Items[] = {\n";
        for (const MenuItemSource& i : m.items)
            out << "    {" << i.depth << ", 0x" << std::hex << i.flags << std::dec << "u, " << i.id << ", "
                << literal(i.text) << "},\n";
        if (m.items.empty())
            out << "    {0, 0u, 0, \"\"},\n";
        out << "};\n\n";
    }
    for (const BitmapSource& b : bitmaps) {
        // No dummy row is needed, because width and height are at least 1 and an incomplete bitmap
        // was refused.
        out << "const uint32_t kBitmap" << b.id << "Pixels[] = {";
        for (size_t i = 0; i < b.pixels.size(); ++i)
            out << (i % 8 ? " " : "\n    ") << "0x" << std::hex << b.pixels[i] << std::dec << "u,";
        out << "\n};\n\n";
    }
    // The row arrays stay in the unnamed namespace; the tables that point to them are placed
    // outside it.
    out << "} // namespace\n\nconst StringTableData kStringTables[] = {\n";
    for (const std::string& lang : languageOrder)
        out << "    {\"" << lang << "\", kStrings_" << lang << ", " << (tables[lang].empty() ? 0 : tables[lang].size())
            << "},\n";
    if (languageOrder.empty())
        out << "    {\"\", nullptr, 0},\n";
    out << "};\nconst size_t kStringTableCount = " << languageOrder.size() << ";\n\n";
    out << "const DialogData kDialogs[] = {\n";
    for (const DialogSource& d : dialogs)
        out << "    {" << d.id << ", " << literal(d.caption) << ", " << d.x << ", " << d.y << ", " << d.cx << ", " << d.cy
            << ", kDialog" << d.id << "Items, " << d.items.size() << ", " << d.menu << "},\n";
    if (dialogs.empty())
        out << "    {0, \"\", 0, 0, 0, 0, nullptr, 0, 0},\n";
    out << "};\nconst size_t kDialogCount = " << dialogs.size() << ";\n\n";
    out << "const MenuData kMenus[] = {\n";
    for (const MenuSource& m : menus)
        out << "    {" << m.id << ", kMenu" << m.id << "Items, " << m.items.size() << "},\n";
    if (menus.empty())
        out << "    {0, nullptr, 0},\n";
    out << "};\nconst size_t kMenuCount = " << menus.size() << ";\n\n";
    out << "const BitmapData kBitmaps[] = {\n";
    for (const BitmapSource& b : bitmaps)
        out << "    {" << b.id << ", " << b.width << ", " << b.height << ", kBitmap" << b.id << "Pixels},\n";
    if (bitmaps.empty())
        out << "    {0, 0, 0, nullptr},\n";
    out << "};\nconst size_t kBitmapCount = " << bitmaps.size() << ";\n\n} // namespace " << argv[4] << "\n";

    const std::string text = out.str();
    // Binary mode writes the line ends as plain \n on any platform.
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << text;
    // Text may still sit in the stream's buffer, so it is flushed before the check. A file that
    // could not be opened also shows up here, as the stream stays failed.
    if (!file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
