// Copies between pixel stores: blit, stretch, 8-bit DIB bits and scrolling.
// Sources are clipped to their own area first (pixels the source does not
// have leave the destination as it was), destinations to the clip.
#include "platform/gfx/Surface.h"

#include "platform/gfx/SurfaceState.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Pixels to copy from, in the coordinates of the surface they belong to.
struct Source {
    const Bitmap* bitmap = nullptr;
    // Added to surface coordinates to reach the bitmap's own. In a Copy they are the negated
    // corner of the copied part, so callers keep using the old coordinates.
    int32_t offX = 0;
    int32_t offY = 0;
    // The pixels that may be read, in surface coordinates. Neither word nor read checks it, so
    // callers cut their ranges to it first.
    PixelRect area;

    static Source of(const Surface::State& s) { return {s.bitmap.get(), s.offX, s.offY, s.area}; }
    uint32_t word(int32_t x, int32_t y) const { return bitmap->pixelWord(x + offX, y + offY); }
    // n words of row sy from column sx.
    void read(int32_t sy, int32_t sx, int32_t n, uint32_t* out) const
    {
        // A 32-bit row already holds the words wanted, so it is copied whole; other depths are
        // converted pixel by pixel. memcpy needs source and destination apart, which is why copies
        // within one store go through copyOf.
        if (bitmap->bitsPerPixel() == 32) {
            std::memcpy(out, bitmap->row32(sy + offY) + sx + offX, size_t(n) * 4);
            return;
        }
        for (int32_t i = 0; i < n; ++i)
            out[i] = word(sx + i, sy);
    }
};

// Compares the memory of the two stores, not the Bitmap objects, so two surfaces on one buffer are
// caught too. It is true even when the rectangles involved lie far apart, which costs only an
// extra copy.
bool overlaps(const Bitmap& a, const Bitmap& b)
{
    const uint8_t* a0 = a.bits();
    const uint8_t* b0 = b.bits();
    return a0 < b0 + b.sizeBytes() && b0 < a0 + a.sizeBytes();
}

// A copy of part of a source (part inside its area), for copies within one
// pixel store; it answers the same coordinates.
struct Copy {
    // Owns the pixels that source points to through a raw pointer, so a Copy must outlive every
    // read from its source.
    std::shared_ptr<Bitmap> bitmap;
    Source source;
};

bool copyOf(const Source& src, const PixelRect& part, Copy& out)
{
    out.bitmap = Bitmap::createCompatible(part.right - part.left, part.bottom - part.top);
    if (!out.bitmap)
        return false;
    for (int32_t y = part.top; y < part.bottom; ++y)
        src.read(y, part.left, part.right - part.left, out.bitmap->row32(y - part.top));
    // With part.left = 100 the offset is -100, so a read of column 100 finds column 0 of the copy.
    out.source = {out.bitmap.get(), -part.left, -part.top, part};
    return true;
}

// The part of a width x height copy at (x, y) from (srcX, srcY) whose source
// lies inside srcArea; answers the destination rectangle.
bool clipToSource(const Surface::State& d, int64_t x, int64_t y, int64_t width, int64_t height, int64_t srcX,
                  int64_t srcY, const PixelRect& srcArea, PixelRect& dest)
{
    // The sums are 64-bit because srcX + width can pass the 32-bit range. With srcX = -3, width
    // 10, x = 20 and a source area of 0..100, l is 0 and r is 7, so the destination columns become
    // 23..29 and 20..22 stay untouched.
    int64_t l = std::max<int64_t>(srcX, srcArea.left), t = std::max<int64_t>(srcY, srcArea.top);
    int64_t r = std::min<int64_t>(srcX + width, srcArea.right), b = std::min<int64_t>(srcY + height, srcArea.bottom);
    if (r <= l || b <= t)
        return false;
    dest = d.box(l - srcX + x, t - srcY + y, r - srcX + x, b - srcY + y);
    return !dest.isEmpty();
}

// Writes dest (within the clip) from a row reader: read(srcY, srcX, n, out)
// fills n words of source row srcY from column srcX, where the source pixel
// of destination (dx, dy) is (dx + offX, dy + offY).
template <class Read>
void copyInto(Surface::State& d, const PixelRect& dest, int64_t offX, int64_t offY, Read&& read)
{
    // Each clip rectangle is handled on its own. blendCoverage reads back the pixels it writes, so
    // it needs these rectangles to be disjoint.
    for (const PixelRect& c : d.effective.rects()) {
        PixelRect r = dest.intersected(c);
        if (r.isEmpty())
            continue;
        // The narrowing casts hold because dest was already cut to the source area, so every
        // source coordinate is inside it.
        for (int32_t y = r.top; y < r.bottom; ++y)
            read(int32_t(y + offY), int32_t(r.left + offX), r.right - r.left, d.row(y) + r.left);
    }
}

void copyFrom(Surface::State& d, const PixelRect& dest, int64_t offX, int64_t offY, const Source& src)
{
    copyInto(d, dest, offX, offY,
             [&src](int32_t sy, int32_t sx, int32_t n, uint32_t* out) { src.read(sy, sx, n, out); });
}

} // namespace

bool Surface::blit(int32_t x, int32_t y, int32_t width, int32_t height, const Surface& source, int32_t srcX,
                   int32_t srcY)
{
    State& d = *s_;
    const State& s = *source.s_;
    if (!d.drawable() || !s.bitmap || width < 0 || height < 0)
        return false;
    PixelRect dest;
    if (!clipToSource(d, x, y, width, height, srcX, srcY, s.area, dest))
        return true;
    // Source position minus destination position, taken from the unclipped corners, so it stays
    // right for whatever part of dest survives.
    int64_t offX = int64_t(srcX) - x, offY = int64_t(srcY) - y;
    Source src = Source::of(s);
    // Declared outside the branch so that the copied pixels live until copyFrom has read them.
    Copy copy;
    if (overlaps(*s.bitmap, *d.bitmap)) {
        // Only the source pixels that land in dest are copied, not the whole source area.
        PixelRect part{int32_t(dest.left + offX), int32_t(dest.top + offY), int32_t(dest.right + offX),
                       int32_t(dest.bottom + offY)};
        if (!copyOf(src, part, copy))
            return false;
        src = copy.source;
    }
    copyFrom(d, dest, offX, offY, src);
    return true;
}

bool Surface::stretchBlit(int32_t x, int32_t y, int32_t width, int32_t height, const Surface& source, int32_t srcX,
                          int32_t srcY, int32_t srcWidth, int32_t srcHeight)
{
    State& d = *s_;
    const State& s = *source.s_;
    if (!d.drawable() || !s.bitmap || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return false;
    if (width == srcWidth && height == srcHeight)
        return blit(x, y, width, height, source, srcX, srcY);
    Source src = Source::of(s);
    Copy copy;
    if (overlaps(*s.bitmap, *d.bitmap)) {
        // The whole source area is taken, so src.area is the same after the switch and the limits
        // used below do not change.
        if (s.area.isEmpty() || !copyOf(src, s.area, copy))
            return false;
        src = copy.source;
    }
    PixelRect dest = d.box(x, y, int64_t(x) + width, int64_t(y) + height);
    // Enlarging, destination pixel i repeats the source pixel under its
    // centre; shrinking, it takes the source pixels [i*sw/dw, (i+1)*sw/dw).
    // Pixels outside the source are left out of the AND.
    auto range = [](int64_t i, int64_t dn, int64_t sn, int64_t s0, int64_t lo, int64_t hi, int64_t& a, int64_t& b) {
        // Enlarging 2 pixels to 5 gives source indexes 0, 0, 1, 1, 1.
        if (sn <= dn) {
            a = s0 + (2 * i + 1) * sn / (2 * dn);
            b = a + 1;
        } else {
            // Shrinking 5 pixels to 2 gives [0, 2) and [2, 5): neighbouring ranges meet without
            // gap or overlap, and none is empty before the limits are applied.
            a = s0 + i * sn / dn;
            b = s0 + (i + 1) * sn / dn;
        }
        // A range wholly outside the source ends with a >= b, which the loops below take as
        // nothing to draw.
        a = std::max(a, lo);
        b = std::min(b, hi);
    };
    for (const PixelRect& c : d.effective.rects()) {
        PixelRect r = dest.intersected(c);
        if (r.isEmpty())
            continue;
        // Column ranges do not depend on the row, so they are worked out once per clip rectangle
        // and stored as pairs of start and end.
        std::vector<int64_t> cols(size_t(r.right - r.left) * 2);
        for (int32_t px = r.left; px < r.right; ++px)
            range(int64_t(px) - x, width, srcWidth, srcX, src.area.left, src.area.right, cols[size_t(px - r.left) * 2],
                  cols[size_t(px - r.left) * 2 + 1]);
        for (int32_t py = r.top; py < r.bottom; ++py) {
            int64_t ra, rb;
            // Counted from y, not from r.top, so that clipping never shifts which source rows a
            // destination row shows.
            range(int64_t(py) - y, height, srcHeight, srcY, src.area.top, src.area.bottom, ra, rb);
            if (ra >= rb)
                continue;
            uint32_t* out = d.row(py);
            for (int32_t px = r.left; px < r.right; ++px) {
                int64_t ca = cols[size_t(px - r.left) * 2], cb = cols[size_t(px - r.left) * 2 + 1];
                if (ca >= cb)
                    continue;
                // All ones leaves the first pixel unchanged under AND, so a single source pixel
                // comes out as it is.
                uint32_t acc = 0xFFFFFFFFu;
                for (int64_t sy = ra; sy < rb; ++sy)
                    for (int64_t sx = ca; sx < cb; ++sx)
                        acc &= src.word(int32_t(sx), int32_t(sy));
                out[px] = acc;
            }
        }
    }
    return true;
}

int Surface::setDibBits(int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcX, int32_t srcY,
                        const DibInfo& info, const uint8_t* bits, size_t bitsSize)
{
    State& d = *s_;
    if (!d.drawable() || !bits || width <= 0 || height <= 0 || info.bitCount != 8 || info.height == INT32_MIN)
        return 0;
    uint32_t stride = dibStride(info.width, 8);
    int64_t rows = info.height < 0 ? -int64_t(info.height) : info.height;
    // The size check covers all rows of the DIB, not only those drawn, so any row index below rows
    // stays within bits.
    if (stride == 0 || rows == 0 || rows > 16384 || uint64_t(stride) * uint64_t(rows) > bitsSize)
        return 0;
    uint32_t words[256];
    uint32_t used = info.colorsUsed == 0 || info.colorsUsed > 256 ? 256 : info.colorsUsed;
    for (uint32_t i = 0; i < 256; ++i) {
        const PaletteEntry& e = info.colors[i];
        // The table has an entry for every byte value; indexes past the used colours draw opaque
        // black.
        words[i] = i < used ? 0xFF000000u | (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue : 0xFF000000u;
    }
    bool topDown = info.height < 0;
    // srcY counts from the bottom row: the top of the source part is the
    // row counted from the top at rows - srcY - height.
    int64_t srcTop = rows - int64_t(srcY) - height;
    PixelRect dest;
    if (!clipToSource(d, x, y, width, height, srcX, srcTop, {0, 0, info.width, int32_t(rows)}, dest))
        return 0;
    // The result counts rows the DIB could supply, whatever the clip hides. A srcTop of -5 with
    // height 20 counts 15.
    int64_t drawnTop = std::max<int64_t>(srcTop, 0);
    int64_t drawnBottom = std::min<int64_t>(srcTop + height, rows);
    copyInto(d, dest, int64_t(srcX) - x, srcTop - y, [&](int32_t sy, int32_t sx, int32_t n, uint32_t* out) {
        // sy counts from the top, so a bottom-up DIB is read from its other end.
        const uint8_t* row = bits + size_t(topDown ? sy : rows - 1 - sy) * stride;
        for (int32_t i = 0; i < n; ++i)
            out[i] = words[row[sx + i]];
    });
    return int(drawnBottom - drawnTop);
}

bool Surface::blendCoverage(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* coverage,
                            size_t stride, uint8_t maxLevel, ColorRef color)
{
    State& d = *s_;
    if (!d.drawable() || !coverage || width <= 0 || height <= 0 || maxLevel == 0 || stride < size_t(width))
        return false;
    PixelRect dest;
    // The mask acts as a source whose area starts at (0, 0), so only the destination side can cut
    // anything off.
    if (!clipToSource(d, x, y, width, height, 0, 0, {0, 0, width, height}, dest))
        return true;
    const uint32_t ink = colorToWord(color);
    const uint32_t inkR = (ink >> 16) & 0xFF, inkG = (ink >> 8) & 0xFF, inkB = ink & 0xFF;
    copyInto(d, dest, -int64_t(x), -int64_t(y), [&](int32_t sy, int32_t sx, int32_t n, uint32_t* out) {
        const uint8_t* mask = coverage + size_t(sy) * stride + size_t(sx);
        for (int32_t i = 0; i < n; ++i) {
            // Without this cap maxLevel - a would wrap round, being unsigned.
            uint32_t a = mask[i] > maxLevel ? maxLevel : mask[i];
            if (a == 0)
                continue;
            uint32_t p = out[i];
            // Adding half of maxLevel rounds to nearest: black at level 3 of 4 over 255 gives (255
            // + 2) / 4 = 64, where plain division gives 63.
            uint32_t r = (inkR * a + ((p >> 16) & 0xFF) * (maxLevel - a) + maxLevel / 2) / maxLevel;
            uint32_t g = (inkG * a + ((p >> 8) & 0xFF) * (maxLevel - a) + maxLevel / 2) / maxLevel;
            uint32_t b = (inkB * a + (p & 0xFF) * (maxLevel - a) + maxLevel / 2) / maxLevel;
            out[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    });
    return true;
}

bool Surface::scroll(int32_t dx, int32_t dy, const PixelRect& scrollRect, const PixelRect& clipRect,
                     ClipRegion* update)
{
    State& d = *s_;
    if (!d.drawable())
        return false;
    PixelRect src = scrollRect.intersected(d.area);
    PixelRect moved = src.isEmpty() ? PixelRect{}
                                    : d.box(int64_t(src.left) + dx, int64_t(src.top) + dy, int64_t(src.right) + dx,
                                            int64_t(src.bottom) + dy);
    // Worked out before any pixel moves, and reported even if the copy then fails. Scrolling
    // columns 0..99 by -10 within the same clipRect leaves 90..99 uncovered. The surface's own
    // clip does not narrow this region.
    if (update) {
        ClipRegion uncovered(scrollRect.intersected(clipRect));
        uncovered.subtract(moved);
        update->add(uncovered);
    }
    PixelRect dest = moved.intersected(clipRect);
    if (dest.isEmpty())
        return true;
    // Traces dest back to where its pixels come from, which lies inside src because dest is part
    // of the moved rectangle.
    PixelRect part{int32_t(dest.left - int64_t(dx)), int32_t(dest.top - int64_t(dy)), int32_t(dest.right - int64_t(dx)),
                   int32_t(dest.bottom - int64_t(dy))};
    Copy copy;
    // Source and destination share one bitmap, so going through a copy makes the order of rows and
    // the signs of dx and dy irrelevant.
    if (!copyOf(Source::of(d), part, copy))
        return false;
    copyFrom(d, dest, -int64_t(dx), -int64_t(dy), copy.source);
    return true;
}

} // namespace platform
