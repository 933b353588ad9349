// Builds the reader's skin folder:
//   makeskin <folder> <icon library file name>
// writes <folder>/zevoreader.skin (one drawn handheld and a "PC" entry,
// the PC selected) and <folder>/device.bmp, the handheld's picture. The
// picture and the list come from the same geometry below, so the buttons
// lie where they are drawn.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 440, HEIGHT = 640;
// Covers x up to but not including x + w, and likewise for y. Every entry of BUTTONS needs an
// action, since both skinList and main build a string from it.
struct Box {
    int x, y, w, h;
    const char* action = nullptr;
};
constexpr Box SCREEN = {40, 56, 360, 480, nullptr};
const Box BUTTONS[] = {
    {376, 14, 40, 24, "power"},   {70, 560, 90, 48, "previous"}, {175, 560, 90, 48, "back"},
    {280, 560, 90, 48, "next"},   {8, 200, 22, 90, "up"},        {8, 300, 22, 90, "down"},
};

// Starts out white. fill does not clip, so boxes must lie within WIDTH x HEIGHT.
struct Picture {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(WIDTH) * HEIGHT, 0xFFFFFF);
    void fill(const Box& b, uint32_t rgb, int radius = 0)
    {
        for (int y = b.y; y < b.y + b.h; ++y)
            for (int x = b.x; x < b.x + b.w; ++x) {
                // Rounded corners: skip what lies outside the corner circles.
                const int cx = x < b.x + radius ? b.x + radius : x >= b.x + b.w - radius ? b.x + b.w - radius - 1 : x;
                // cx and cy are the nearest point of the area between the corner centres. Outside
                // the corners at least one of them equals the pixel's own coordinate, so the
                // distance stays within the radius.
                const int cy = y < b.y + radius ? b.y + radius : y >= b.y + b.h - radius ? b.y + b.h - radius - 1 : y;
                // With radius 36 at the origin, pixel (0, 0) is measured from (36, 36): 2592
                // exceeds 1296 and it is skipped, while (0, 36) gives exactly 1296 and is painted.
                // Radius 0 paints the full box.
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius)
                    continue;
                pixels[size_t(y) * WIDTH + size_t(x)] = rgb;
            }
    }
};

void put16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8 & 0xFF));
}
void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A bottom-up 24-bit BMP.
std::string bmp(const Picture& p)
{
    // Rows are padded to a multiple of four bytes. At a width of 440 that is 1320 bytes with no
    // padding, so the pixels take 844800 bytes.
    const uint32_t stride = (WIDTH * 3 + 3) & ~3u, size = stride * HEIGHT;
    std::string s = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header; a 24-bit picture has no palette
    // before its pixels.
    put32(s, 54 + size);
    put32(s, 0);
    put32(s, 54);
    put32(s, 40);
    put32(s, WIDTH);
    put32(s, HEIGHT);
    put16(s, 1);
    put16(s, 24);
    put32(s, 0);
    put32(s, size);
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 0);
    put32(s, 0);
    for (int y = HEIGHT - 1; y >= 0; --y) {
        for (int x = 0; x < WIDTH; ++x) {
            const uint32_t rgb = p.pixels[size_t(y) * WIDTH + size_t(x)];
            // BMP stores blue first, then green and red.
            s.push_back(char(rgb & 0xFF));
            s.push_back(char(rgb >> 8 & 0xFF));
            s.push_back(char(rgb >> 16 & 0xFF));
        }
        s.append(stride - WIDTH * 3, '\0');
    }
    return s;
}

// The leading blank lets calls be chained directly after an element name.
std::string attr(const char* name, int v) { return std::string(" ") + name + "=\"" + std::to_string(v) + "\""; }

std::string skinList(const std::string& iconLibrary)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<skinlist>\n";
    s += " <skin>\n  <device name=\"Inkvale Pocket\" os=\"Inkvale\"/>\n  <filename>device.bmp</filename>\n";
    s += "  <iconlibrary>" + iconLibrary + "</iconlibrary>\n";
    s += "  <screen" + attr("x", SCREEN.x) + attr("y", SCREEN.y) + attr("width", SCREEN.w) +
         attr("height", SCREEN.h) +
         " xmargin=\"12\" ymargin=\"10\" backcolor=\"#1e2228\" highlightcolor=\"#f4f1e8\" nbcolumns=\"1\""
         " toolbar=\"true\" touchscreen_turnpage=\"true\"/>\n";
    s += "  <font face=\"Liberation Serif\" basesize=\"18\" minsize=\"12\" maxsize=\"30\" step=\"2\"/>\n";
    // Uses the same boxes that main paints, so moving a button in BUTTONS changes picture and list
    // together.
    for (const Box& b : BUTTONS)
        s += "  <button" + attr("x", b.x) + attr("y", b.y) + attr("width", b.w) + attr("height", b.h) +
             " action=\"" + b.action + "\"/>\n";
    s += " </skin>\n";
    s += " <skin selected=\"true\">\n  <device name=\"PC\" os=\"Default\"/>\n"
         "  <screen x=\"0\" y=\"0\" width=\"570\" height=\"0\" xmargin=\"30\" ymargin=\"20\""
         " resizable=\"true\"/>\n"
         "  <font face=\"Arial\" basesize=\"20\" minsize=\"16\" maxsize=\"35\" step=\"2\"/>\n </skin>\n";
    s += "</skinlist>\n";
    return s;
}

// If the file cannot be opened, the stream stays failed, the write does nothing and the result is
// false. Missing folders are not created.
bool write(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: makeskin <folder> <icon library file name>\n");
        return 2;
    }
    Picture p;
    // Later fills cover earlier ones, so the order is body, bezel, screen, buttons.
    p.fill({0, 0, WIDTH, HEIGHT}, 0x3A4049, 36);                               // the body
    // Reaches 8 pixels beyond the screen on every side: from (32, 48), 376 wide and 496 high.
    p.fill({SCREEN.x - 8, SCREEN.y - 8, SCREEN.w + 16, SCREEN.h + 16}, 0x22262C, 6); // bezel
    p.fill(SCREEN, 0xF4F1E8);
    // The conversion to a string compares the action's text; comparing the bare pointers would
    // not.
    for (const Box& b : BUTTONS)
        p.fill(b, std::string(b.action) == "power" ? 0xB0413E : 0x5C6470, 8);
    const std::string folder = argv[1];
    // Stops at the first failure, so the list is not written when the picture could not be.
    if (!write(folder + "/device.bmp", bmp(p)) || !write(folder + "/zevoreader.skin", skinList(argv[2]))) {
        std::fprintf(stderr, "makeskin: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
