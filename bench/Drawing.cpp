// Drawing on a 600 x 800 back buffer: filling, blitting and 1000 words of
// text through the surface, each against raw QPainter doing the same on the
// same kind of image in the same run (compare the pairs' times).
#include "platform/gfx/Font.h"
#include "platform/gfx/Surface.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace platform;

constexpr int W = 600;
constexpr int H = 800;

// The surface wraps the image's own pixels, so image must be declared first: it is then built
// before the surface and destroyed after it. Don't keep a second QImage sharing these pixels,
// since the next writing access would detach the image and leave the surface on the old buffer.
struct BackBuffer {
    QImage image{W, H, QImage::Format_RGB32};
    Surface surface;
    BackBuffer()
        : surface(Bitmap::wrap(reinterpret_cast<uint32_t*>(image.bits()), W, H, int32_t(image.bytesPerLine())))
    {
        image.fill(Qt::white);
    }
};

void BM_Fill_Surface(benchmark::State& state)
{
    BackBuffer b;
    Brush brushes[] = {createSolidBrush(0x00336699), createSolidBrush(0x00FFFFFF)};
    int i = 0;
    for (auto _ : state) {
        // The two brushes alternate, so each fill changes every pixel instead of repeating the
        // colour already there.
        b.surface.fillRect({0, 0, W, H}, brushes[i++ & 1]);
        benchmark::DoNotOptimize(b.image.constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}

void BM_Fill_QPainter(benchmark::State& state)
{
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    // The same two colours as in the surface run: 0x00336699 there holds red in its lowest byte,
    // so it is red 0x99, green 0x66, blue 0x33.
    QColor colours[] = {QColor(0x99, 0x66, 0x33), Qt::white};
    int i = 0;
    for (auto _ : state) {
        p.fillRect(0, 0, W, H, colours[i++ & 1]);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}

void BM_Blit_Surface(benchmark::State& state)
{
    BackBuffer b;
    auto mem = Surface::createCompatible();
    mem->selectBitmap(Bitmap::createCompatible(W, H));
    // Gives the source some content; drawn once, outside the timed loop.
    mem->ellipse(0, 0, W, H);
    for (auto _ : state) {
        b.surface.blit(0, 0, W, H, *mem, 0, 0);
        benchmark::DoNotOptimize(b.image.constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}

void BM_Blit_QPainter(benchmark::State& state)
{
    QImage image(W, H, QImage::Format_RGB32);
    QImage source(W, H, QImage::Format_RGB32);
    source.fill(Qt::black);
    QPainter p(&image);
    // Copies the pixels as they are, like a plain blit, where QPainter's default mode would be
    // source-over blending.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (auto _ : state) {
        p.drawImage(0, 0, source);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
}

// 1000 words laid out in lines across the page, the same for both.
struct Words {
    // text, qtext and at run in parallel: index i is the same word in each. The QString forms are
    // made here so that the conversion is not timed in the QPainter run.
    std::vector<std::string> text;
    std::vector<QString> qtext;
    std::vector<PixelPoint> at;
    explicit Words(const Font& font)
    {
        static const char* const pool[] = {"the", "reader", "lays", "out", "pages", "of", "text,", "with",
                                           "words", "caf\xe9", "and", "longer", "paragraphs", "in", "books."};
        int x = 0, y = 0;
        int lineHeight = font.metrics().height;
        int blank = font.extent(" ", 1).cx;
        for (int i = 0; i < 1000; ++i) {
            // 7 and 15 share no factor, so any 15 words in a row use the whole pool once, in the
            // order 0, 7, 14, 6 and so on.
            std::string w = pool[(i * 7) % 15];
            int cx = font.extent(w.data(), w.size()).cx;
            // A word that would cross the right edge starts a new line. The modulo returns to the
            // top before a line could leave the page: with a line height of 20, y goes from 760 to
            // 780 % 780 = 0.
            if (x + cx > W) {
                x = 0;
                y = (y + lineHeight) % (H - lineHeight);
            }
            at.push_back({x, y});
            text.push_back(w);
            qtext.push_back(QString::fromLatin1(w.data(), qsizetype(w.size())));
            x += cx + blank;
        }
    }
};

FontDescription bookFont()
{
    FontDescription d;
    std::string face = "Times New Roman";
    face.copy(d.faceName, face.size());
    // A negative height asks for the character height rather than the cell height, matching
    // setPixelSize(16) in the QPainter run.
    d.height = -16;
    d.quality = CLEARTYPE_QUALITY;
    return d;
}

void BM_Text1000Words_Surface(benchmark::State& state)
{
    BackBuffer b;
    auto font = Font::create(bookFont());
    Words words(*font);
    b.surface.selectFont(font);
    // Only the glyphs are drawn, with no background box behind them, as drawText does by default.
    b.surface.setBkMode(TRANSPARENT);
    for (auto _ : state) {
        for (size_t i = 0; i < words.text.size(); ++i)
            b.surface.textOut(words.at[i].x, words.at[i].y, words.text[i].data(), int(words.text[i].size()));
        benchmark::DoNotOptimize(b.image.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

void BM_Text1000Words_QPainter(benchmark::State& state)
{
    // Used here only for layout and ascent, so that the words land in the same places as in the
    // surface run.
    auto font = Font::create(bookFont());
    Words words(*font);
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Qt::white);
    // This face has the same character widths as Times New Roman, so the words fit the positions
    // laid out for it.
    QFont q("Liberation Serif");
    q.setPixelSize(16);
    q.setHintingPreference(QFont::PreferFullHinting);
    q.setKerning(false);
    // drawText places text by its baseline while the stored points are the tops of the lines,
    // hence the ascent added to y.
    int ascent = font->metrics().ascent;
    for (auto _ : state) {
        // One painter per page, as a widget's paint event would use.
        QPainter p(&image);
        p.setFont(q);
        p.setPen(Qt::black);
        for (size_t i = 0; i < words.qtext.size(); ++i)
            p.drawText(QPoint(words.at[i].x, words.at[i].y + ascent), words.qtext[i]);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

} // namespace

// Registered in pairs, so each surface time is reported just above its QPainter counterpart.
BENCHMARK(BM_Fill_Surface);
BENCHMARK(BM_Fill_QPainter);
BENCHMARK(BM_Blit_Surface);
BENCHMARK(BM_Blit_QPainter);
BENCHMARK(BM_Text1000Words_Surface);
BENCHMARK(BM_Text1000Words_QPainter);
