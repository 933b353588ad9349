// Private to the font and text sources: what a realised font holds.
#pragma once

#include "platform/gfx/Font.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

// A run of text shaped for drawing (SurfaceText.cpp).
struct ShapedText;

// The bytes of a drawn text as the surface got them, 1252 or UTF-16, so
// that a word kept by a font is found without converting it first.
struct ShapedKey {
    bool wide = false;
    std::string_view bytes;
};
struct ShapedKeyHash {
    size_t operator()(const ShapedKey& k) const { return std::hash<std::string_view>()(k.bytes) ^ size_t(k.wide); }
};
struct ShapedKeyEqual {
    bool operator()(const ShapedKey& a, const ShapedKey& b) const { return a.wide == b.wide && a.bytes == b.bytes; }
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
    // Runs of text as shaped for drawing, by text: a page draws the same
    // words again on every paint.
    mutable std::mutex shapedLock;
    // Each key views the bytes its kept text holds.
    mutable std::unordered_map<ShapedKey, std::shared_ptr<const ShapedText>, ShapedKeyHash, ShapedKeyEqual> shaped;
    mutable int32_t shapedPixelSize = -1; // the font's pixel size, once asked
};

// 1252 bytes as a Qt string.
QString qstringFrom1252(const char* text, size_t length);
// UTF-16 units as a Qt string.
QString qstringFromUtf16(const char16_t* text, size_t length);

} // namespace platform
