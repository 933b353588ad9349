// Draws the desktop manager's pictures (tab strip, buttons, send-button
// frames, backgrounds, list images, the hand cursor) and writes them as a
// C++ source of foundation::BitmapData tables:
//   makedesktopart <out.cpp> <header> <namespace>
// Everything is drawn here from simple shapes and a small letter grid, so
// the pictures need no outside files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Packs an opaque colour as 0xAARRGGBB with alpha 255, so rgb(52, 102, 203) gives 0xFF3466CB. The
// parts are not masked: a value outside 0 to 255 would spill into the channel above it, so callers
// must keep their sums in range.
constexpr uint32_t rgb(int r, int g, int b)
{
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

constexpr uint32_t kWhite = rgb(255, 255, 255);
constexpr uint32_t kBlack = rgb(0, 0, 0);
constexpr uint32_t kBlue = rgb(52, 102, 203);
constexpr uint32_t kNavy = rgb(20, 50, 120);
constexpr uint32_t kGrey = rgb(204, 204, 204);
constexpr uint32_t kMagenta = rgb(255, 0, 255);
// Alpha is zero as well, which keeps it distinct from kBlack, 0xFF000000.
constexpr uint32_t kTransparent = 0x00000000; // cursors only

// A canvas with its number in the written table. Pixels lie row by row from the top, so (x, y) is
// at y * width + x. Rectangles are half open: the right and bottom bounds are not painted.
struct Picture {
    int id;
    int width, height;
    std::vector<uint32_t> pixels;
    Picture(int i, int w, int h, uint32_t fill) : id(i), width(w), height(h), pixels(size_t(w) * h, fill) {}
    // The shapes below all end here, so this one test clips them: they may run past an edge and
    // the outside part is dropped. tab() relies on that.
    void set(int x, int y, uint32_t c)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[size_t(y) * width + x] = c;
    }
    void fill(int l, int t, int r, int b, uint32_t c)
    {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                set(x, y, c);
    }
    void frame(int l, int t, int r, int b, uint32_t c)
    {
        for (int x = l; x < r; ++x) {
            set(x, t, c);
            set(x, b - 1, c);
        }
        for (int y = t; y < b; ++y) {
            set(l, y, c);
            set(r - 1, y, c);
        }
    }
    // Top to bottom from one colour to another.
    void gradient(int l, int t, int r, int b, uint32_t from, uint32_t to)
    {
        for (int y = t; y < b; ++y) {
            // k runs from 0 in the first row to 255 in the last, so both end colours are met
            // exactly. Over 40 rows the divisor is 39, and row 39 gives 39 * 255 / 39 = 255. A
            // single row would divide by zero, so it takes k = 0, the starting colour.
            const int k = b - t > 1 ? (y - t) * 255 / (b - t - 1) : 0;
            auto mix = [k](uint32_t a, uint32_t z, int shift) {
                const int ca = int((a >> shift) & 255), cz = int((z >> shift) & 255);
                return ca + (cz - ca) * k / 255;
            };
            fill(l, y, r, y + 1, rgb(mix(from, to, 16), mix(from, to, 8), mix(from, to, 0)));
        }
    }
    void disc(int cx, int cy, int radius, uint32_t c)
    {
        // The centre pixel counts too, so a disc of radius 9 is 19 pixels wide.
        for (int y = -radius; y <= radius; ++y)
            for (int x = -radius; x <= radius; ++x)
                if (x * x + y * y <= radius * radius)
                    set(cx + x, cy + y, c);
    }
};

// 5 x 7 capital letters, one string of 35 cells per letter.
const std::map<char, const char*> kLetters = {
    {'A', " ### #   ##   #######   ##   ##   #"}, {'B', "#### #   ##   ##### #   ##   ##### "},
    {'C', " ### #   ##    #    #    #   # ### "}, {'D', "#### #   ##   ##   ##   ##   ##### "},
    {'E', "######    #### #    #    #    #####"}, {'F', "######    #### #    #    #    #    "},
    {'G', " ### #   ##    # ####   ##   # ### "}, {'H', "#   ##   #######   ##   ##   ##   #"},
    {'I', " ###   #    #    #    #    #   ### "}, {'K', "#   ##  # # #  ##   # #  #  # #   #"},
    {'L', "#    #    #    #    #    #    #####"}, {'N', "#   ###  ## # ##  ###   ##   ##   #"},
    {'O', " ### #   ##   ##   ##   ##   # ### "}, {'P', "#### #   ##   ##### #    #    #    "},
    {'R', "#### #   ##   ##### # #  #  # #   #"}, {'S', " #####    #     ###     #    ##### "},
    {'T', "#####  #    #    #    #    #    #  "}, {'U', "#   ##   ##   ##   ##   ##   # ### "},
    {'W', "#   ##   ##   ## # ## # ## # # # # "}, {'Y', "#   # # #   #    #    #    #    #  "},
    {'Q', " ### #   ##   ##   ## # ##  #  ## #"}, {'X', "#   ##   # # #   #   # # #   ##   #"},
    {' ', ""},
};

// Letters at a scale, 1 pixel apart; answers the width drawn.
int text(Picture& p, int x, int y, const std::string& s, uint32_t c, int scale = 1, bool measure = false)
{
    int at = x;
    for (char ch : s) {
        auto it = kLetters.find(ch);
        // A character with no pattern draws nothing but still takes its width, exactly as a space
        // does. A new caption therefore needs its letters in kLetters, or it shows gaps.
        const char* cells = it == kLetters.end() ? "" : it->second;
        const size_t n = std::string(cells).size();
        if (!measure)
            for (size_t i = 0; i < n && i < 35; ++i)
                if (cells[i] == '#')
                    p.fill(at + int(i % 5) * scale, y + int(i / 5) * scale, at + int(i % 5 + 1) * scale,
                        y + int(i / 5 + 1) * scale, c);
        // Five cells for the letter and one blank cell, also after the last letter: "WEB" at scale
        // 1 measures 18, not 17.
        at += 6 * scale;
    }
    return at - x;
}

// Measures first, without drawing, then draws from the computed corner. "TITLES" on a 100 x 30 tab
// is 36 wide, so it starts at x = 32 and y = 11.
void centredText(Picture& p, const std::string& s, uint32_t c, int scale = 1)
{
    const int w = text(p, 0, 0, s, c, scale, true);
    text(p, (p.width - w) / 2, (p.height - 7 * scale) / 2, s, c, scale);
}

// Shared by the tabs and the filler picture, so that their blue bottom lines fall on the same row.
constexpr int kTabHeight = 30;

Picture tab(int id, const std::string& label, bool selected)
{
    Picture p(id, 100, kTabHeight, kGrey);
    if (selected) {
        p.gradient(0, 0, 100, kTabHeight, kWhite, kGrey);
        // The bottom edge is asked for one row below the picture, where set() drops it. The
        // selected tab thus has a border on three sides and stays open at the bottom.
        p.frame(0, 0, 100, kTabHeight + 1, kBlue);
        centredText(p, label, kNavy);
    } else {
        // Starts at row 4, so the top four rows keep the grey fill and an unselected tab looks
        // lower than the selected one.
        p.gradient(0, 4, 100, kTabHeight, rgb(150, 170, 210), rgb(110, 135, 190));
        p.fill(0, kTabHeight - 1, 100, kTabHeight, kBlue);
        centredText(p, label, kWhite);
    }
    return p;
}

enum class Glyph { Plus, Cross, Circle, Up, Down, LetterE, LetterS };

// The gradient covers all but the outermost pixels and the frame covers those, so nothing of the
// grey fill remains. For the background, frame and main glyph colour, disabled wins over pressed.
Picture button(int id, Glyph glyph, bool pressed, bool disabled = false)
{
    Picture p(id, 32, 32, kGrey);
    if (disabled)
        p.gradient(1, 1, 31, 31, rgb(235, 235, 235), rgb(190, 190, 190));
    else
        p.gradient(1, 1, 31, 31, pressed ? kBlue : kWhite, pressed ? kNavy : rgb(170, 190, 230));
    p.frame(0, 0, 32, 32, disabled ? rgb(150, 150, 150) : kNavy);
    const uint32_t c = disabled ? rgb(150, 150, 150) : pressed ? kWhite : kNavy;
    switch (glyph) {
    case Glyph::Plus:
        p.fill(14, 7, 18, 25, c);
        p.fill(7, 14, 25, 18, c);
        break;
    case Glyph::Cross:
        for (int i = 8; i < 24; ++i)
            for (int k = -1; k <= 1; ++k) {
                // Two diagonals three pixels wide; 31 - i mirrors the column within the 32 wide
                // button.
                p.set(i + k, i, c);
                p.set(31 - i + k, i, c);
            }
        break;
    case Glyph::Circle:
        // A ring made by painting a smaller disc over a larger one. The upper right quarter is
        // then painted over to open it, and a short bar is set in the gap. The covering colours
        // are flat, so they only approximate the gradient beneath.
        p.disc(16, 16, 9, c);
        p.disc(16, 16, 6, pressed ? kNavy : rgb(210, 220, 240));
        p.fill(16, 6, 26, 16, pressed ? kNavy : rgb(200, 210, 240));
        p.fill(20, 8, 26, 11, c);
        break;
    case Glyph::Up:
    case Glyph::Down:
        // An arrow: up sends the databank to the computer, down brings it back.
        for (int i = 0; i < 9; ++i) {
            // Row i of the head is 2 * i + 1 pixels wide, from 1 at the tip to 17 at the base. Up
            // has its tip at row 6 and base at row 14, down its tip at row 25 and base at row 17;
            // the shaft starts right at the base.
            const int y = glyph == Glyph::Up ? 6 + i : 25 - i;
            p.fill(16 - i, y, 16 + i + 1, y + 1, c);
        }
        if (glyph == Glyph::Up)
            p.fill(13, 15, 20, 26, c);
        else
            p.fill(13, 6, 20, 17, c);
        break;
    case Glyph::LetterE:
    case Glyph::LetterS:
        // At scale 3 the letter is 15 x 21 pixels, which (9, 6) places in the middle of the
        // button.
        text(p, 9, 6, glyph == Glyph::LetterE ? "E" : "S", c, 3);
        break;
    }
    return p;
}

// The send button: an arrow on a disc whose glow rises with the frame.
Picture sendFrame(int id, int level)
{
    Picture p(id, 59, 58, kWhite);
    // allPictures() passes levels 0 to 5, so g runs from 90 to 225. The blue of the inner disc
    // would pass 255 from level 4 on (198 + 60 = 258) and is capped, because rgb() does not mask.
    const int g = 90 + level * 27;
    p.disc(29, 29, 27, rgb(40, 70 + level * 10, 150 + level * 15));
    p.disc(29, 29, 22, rgb(g / 2, g / 2 + 40, 255 > g + 60 ? g + 60 : 255));
    p.fill(14, 24, 34, 34, kWhite);
    // The arrow head, one column at a time: 24 pixels high at x = 34, shrinking by two per column
    // to 2 pixels at x = 45.
    for (int i = 0; i < 12; ++i)
        p.fill(34 + i, 17 + i, 35 + i, 41 - i, kWhite);
    return p;
}

// captionTop: where the caption goes, clear of what the tab puts over it.
Picture background(int id, int width, int height, const std::string& caption, int captionTop = 14)
{
    Picture p(id, width, height, kWhite);
    // The caption stands right of the buttons the tab puts at the top left.
    p.gradient(0, 0, width, 40, rgb(230, 236, 250), kWhite);
    // Measured first so that the caption can end 40 pixels from the right edge: "TITLES" at scale
    // 2 is 72 wide and starts at 368 on a 480 wide picture.
    const int w = text(p, 0, 0, caption, kBlue, 2, true);
    text(p, width - 40 - w, captionTop, caption, kBlue, 2);
    // The caption is 14 pixels high at scale 2, so the line runs 4 pixels below it.
    p.fill(200, captionTop + 18, width - 40, captionTop + 19, kBlue);
    return p;
}

// Images 18 wide: 0 a folder, 1 a book, 2 the reader's own titles.
Picture listImages(int id)
{
    // Three cells side by side, starting at x = 0, 18 and 36. Each drawing must stay within its
    // own cell; magenta is left wherever nothing is painted, and no drawing uses it.
    Picture p(id, 54, 16, kMagenta);
    p.fill(2, 4, 16, 14, rgb(240, 200, 80));
    p.fill(2, 2, 8, 4, rgb(240, 200, 80));
    p.fill(21, 1, 33, 15, kBlue);
    p.fill(23, 3, 31, 4, kWhite);
    p.fill(38, 1, 50, 15, rgb(160, 30, 40));
    p.fill(40, 3, 48, 13, kWhite);
    p.fill(42, 5, 46, 6, kBlack);
    p.fill(42, 8, 46, 9, kBlack);
    return p;
}

// A pointing hand, black outline on white, transparent around it.
Picture handCursor(int id)
{
    // The hand fills only the top left 16 x 16 pixels. The loops below index the rows without
    // checking their length, so every string needs its full 16 characters. Spaces leave the pixel
    // transparent.
    Picture p(id, 32, 32, kTransparent);
    const char* rows[] = {
        "     ##         ",
        "    #..#        ",
        "    #..#        ",
        "    #..#        ",
        "    #..###      ",
        "    #..#..###   ",
        "    #..#..#..## ",
        " ## #..#..#..#.#",
        "#..##........#.#",
        "#...#..........#",
        " #.............#",
        "  #............#",
        "  #...........# ",
        "   #..........# ",
        "    #........#  ",
        "    ##########  ",
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const char c = rows[y][x];
            if (c == '#')
                p.set(x, y, kBlack);
            else if (c == '.')
                p.set(x, y, kWhite);
        }
    return p;
}

// The order here is the order of the written table. Each id must occur once, since main() also
// builds the name of the pixel array from it.
std::vector<Picture> allPictures()
{
    std::vector<Picture> out;
    // The status bar's pane.
    Picture status(129, 480, 20, kBlack);
    status.gradient(0, 0, 480, 20, rgb(40, 40, 60), kBlack);
    text(status, 6, 7, "QUILLOX", kWhite);
    out.push_back(status);
    // The tabs come in pairs, unselected then selected. The ids follow no pattern, so take them
    // from these calls rather than computing one from the other.
    out.push_back(tab(132, "TITLES", false));
    out.push_back(tab(133, "TITLES", true));
    out.push_back(tab(137, "WEB", false));
    out.push_back(tab(131, "WEB", true));
    out.push_back(tab(138, "DATABANK", false));
    out.push_back(tab(134, "DATABANK", true));
    out.push_back(tab(135, "HELP", false));
    out.push_back(tab(136, "HELP", true));
    Picture filler(154, 80, kTabHeight, kGrey);
    filler.fill(0, kTabHeight - 1, 80, kTabHeight, kBlue);
    out.push_back(filler);
    out.push_back(button(144, Glyph::Plus, false));
    out.push_back(button(143, Glyph::Plus, true));
    out.push_back(button(148, Glyph::Cross, false));
    out.push_back(button(150, Glyph::Cross, true));
    out.push_back(button(146, Glyph::Circle, false));
    out.push_back(button(145, Glyph::Circle, true));
    out.push_back(listImages(149));
    out.push_back(handCursor(155));
    // The position in this list is the glow level, so the ids stand from dimmest to brightest and
    // not in numeric order.
    const int frames[] = {179, 186, 187, 192, 191, 190};
    for (int i = 0; i < 6; ++i)
        out.push_back(sendFrame(frames[i], i));
    out.push_back(background(183, 480, 420, "TITLES"));
    // The databank tab: backup 195/194, restore 169/170 and 173 greyed.
    out.push_back(background(168, 480, 480, "DATABANK", 320));
    out.push_back(button(195, Glyph::Up, false));
    out.push_back(button(194, Glyph::Up, true));
    out.push_back(button(169, Glyph::Down, false));
    out.push_back(button(170, Glyph::Down, true));
    out.push_back(button(173, Glyph::Down, false, true));
    // The help tab: English 161/162, Spanish 163/164.
    out.push_back(background(166, 480, 480, "HELP", 320));
    out.push_back(button(161, Glyph::LetterE, false));
    out.push_back(button(162, Glyph::LetterE, true));
    out.push_back(button(163, Glyph::LetterS, false));
    out.push_back(button(164, Glyph::LetterS, true));
    // The window's icon.
    Picture icon(128, 32, 32, kBlue);
    icon.frame(0, 0, 32, 32, kNavy);
    text(icon, 9, 6, "Q", kWhite, 3);
    out.push_back(icon);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: makedesktopart <out.cpp> <header> <namespace>\n");
        return 2;
    }
    // Truncates an existing output file before any picture is drawn.
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const std::vector<Picture> pictures = allPictures();
    // The pixel arrays go into an unnamed namespace, while the table and its count stand outside
    // it. Namespace-scope constants are local to their source file in C++ unless declared extern
    // before, so the named header has to supply those declarations as well as BitmapData.
    std::fprintf(out, "// Written by tools/makedesktopart.\n#include \"%s\"\n\nnamespace %s {\nnamespace {\n", argv[2],
        argv[3]);
    for (const Picture& p : pictures) {
        std::fprintf(out, "const uint32_t kPixels%d[] = {", p.id);
        // Twelve pixels to a line: the break comes before pixels 0, 12, 24 and so on. The comma
        // after the last one is allowed in an initialiser.
        for (size_t i = 0; i < p.pixels.size(); ++i)
            std::fprintf(out, "%s0x%08X,", i % 12 ? "" : "\n", p.pixels[i]);
        std::fprintf(out, "\n};\n");
    }
    std::fprintf(out, "} // namespace\n\nconst BitmapData kBitmaps[] = {\n");
    // A second pass, because each entry refers to an array that must already be defined. The
    // values are positional: id, width, height, pixels.
    for (const Picture& p : pictures)
        std::fprintf(out, "    {%d, %d, %d, kPixels%d},\n", p.id, p.width, p.height, p.id);
    std::fprintf(out, "};\nconst size_t kBitmapCount = %zu;\n\n} // namespace %s\n", pictures.size(), argv[3]);
    // Closing writes out what is still buffered, so a failure there must also end in exit code 1.
    return std::fclose(out) == 0 ? 0 : 1;
}
