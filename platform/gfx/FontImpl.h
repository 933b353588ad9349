// Private to the font and text sources: what a realised font holds.
#pragma once

#include "platform/gfx/Font.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// A run of text shaped for drawing (SurfaceText.cpp).
struct ShapedText;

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
    mutable QHash<QString, std::shared_ptr<const ShapedText>> shaped;
    mutable int32_t shapedPixelSize = -1; // the font's pixel size, once asked
};

// 1252 bytes as a Qt string.
QString qstringFrom1252(const char* text, size_t length);
// UTF-16 units as a Qt string.
QString qstringFromUtf16(const char16_t* text, size_t length);

} // namespace platform
