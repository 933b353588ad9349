// Private to the font and text sources: what a realised font holds.
#pragma once

#include "platform/gfx/Font.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A run of text shaped for drawing (SurfaceText.cpp).
struct ShapedText;

// A slot of a font's table of kept texts, found by a hash of the text's
// bytes as the surface got them (1252 or UTF-16), so that a word is found
// without converting it first; hash 0 marks a free slot.
struct ShapedSlot {
    uint64_t hash = 0;
    std::shared_ptr<const ShapedText> text;
};

struct Font::Impl {
    FontDescription description;
    TextMetrics metrics;
    std::string family;
    bool testFont = false;
    bool antialias = false;
    // Qt's font and metrics; absent for the test font.
    std::optional<QFont> qfont;
    std::optional<QFontMetrics> qmetrics;
    int32_t underlineOffset = 1; // rows below the baseline
    int32_t strikeOutOffset = 4; // rows above the baseline
    int32_t lineWidth = 1;
    int32_t testAdvance = 8;
    // The longest text whose test-font width fits 32 bits (measured per word).
    size_t testMaxLength = INT32_MAX / 8;
    // Runs of text as shaped for drawing, by text: a page draws the same
    // words again on every paint.
    mutable std::mutex shapedLock;
    mutable std::vector<ShapedSlot> shaped; // open addressing, a power of 2
    mutable size_t shapedCount = 0;
    mutable int32_t shapedPixelSize = -1; // the font's pixel size, once asked
    // By 1252 byte, the width of each character that the face's layout
    // tables never act on, so that a text of such characters is as wide as
    // the sum of theirs; -1 for the others, which are shaped. Made on first
    // use.
    mutable std::once_flag advancesMade;
    mutable std::atomic<bool> advancesReady{false}; // spares call_once's cost on every text
    mutable std::array<int32_t, 256> advances;
};

// 1252 bytes as a Qt string.
QString qstringFrom1252(const char* text, size_t length);
// UTF-16 units as a Qt string.
QString qstringFromUtf16(const char16_t* text, size_t length);

} // namespace platform
