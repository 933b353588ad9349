// Fonts made from a Windows font description (face, signed height, weight,
// italic, underline, strike-out, quality), realised through Qt with
// fontconfig and FreeType, with the Windows faces mapped to the installed
// metric-compatible ones. A box font with exact metrics stands in for every
// face when tests ask for it.
#pragma once

#include "platform/gfx/PixelTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum : int32_t {
    FW_DONTCARE = 0,
    FW_NORMAL = 400,
    FW_BOLD = 700,
};
enum : uint8_t {
    DEFAULT_QUALITY = 0,
    DRAFT_QUALITY = 1,
    PROOF_QUALITY = 2,
    NONANTIALIASED_QUALITY = 3,
    ANTIALIASED_QUALITY = 4,
    CLEARTYPE_QUALITY = 5,
    CLEARTYPE_NATURAL_QUALITY = 6,
};

constexpr size_t FACE_NAME_BYTES = 32; // 31 bytes and the terminator

struct FontDescription {
    // Negative: the em height in pixels; positive: the cell height (ascent
    // plus descent); 0: a cell of 16 pixels.
    int32_t height = 0;
    int32_t weight = FW_NORMAL; // 0 counts as normal
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    uint8_t quality = DEFAULT_QUALITY; // antialiased and ClearType qualities smooth the text
    char faceName[FACE_NAME_BYTES] = {}; // 1252 bytes; read up to 31 of them
};

struct TextMetrics {
    int32_t height = 0; // ascent + descent
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0; // height - em height
    int32_t externalLeading = 0;
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
    int32_t weight = FW_NORMAL;
    bool italic = false;
    bool underlined = false;
    bool struckOut = false;
};

// The face name of the test font, and its cell: every character a box of
// advance cell/2, ascent round(cell * 13/16); 8 x 16 with ascent 13 for the
// default cell and for heights -16 and 16.
constexpr const char TEST_FONT_FACE[] = "Inkvale Test Boxes";

class Font final {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Never null: an unknown face falls back to Liberation Sans.
    static std::shared_ptr<const Font> create(const FontDescription& description);
    // What a surface uses when no font is selected.
    static std::shared_ptr<const Font> defaultFont();

    const FontDescription& description() const;
    const TextMetrics& metrics() const;
    // The face actually used (UTF-8), e.g. "Liberation Sans" for "Arial".
    const std::string& family() const;
    bool isTestFont() const;
    bool antialiased() const;

    // Width (sum of advances, no kerning) and height (the cell) of 1252 text.
    PixelSize extent(const char* text, size_t length) const;
    // The same for UTF-16 text (the test font advances once per unit).
    PixelSize extent(const char16_t* text, size_t length) const;
    // The width extent gives, when every character is one that the face's
    // layout tables (ligatures, contextual forms, marks) never act on: the
    // sum of the characters' own widths, found without shaping. False for
    // other text, and always for the test font.
    bool sumOfAdvances(const char* text, size_t length, int32_t& width) const;
    bool sumOfAdvances(const char16_t* text, size_t length, int32_t& width) const;
    // The widths sumOfAdvances adds, by 1252 byte (-1: shaped), for callers
    // that measure many short texts; null for the test font.
    const int32_t* advances() const;
    // sumOfAdvances of 1252 text with the widths of advances().
    static bool sumOfAdvances(const int32_t* advances, const char* text, size_t length, int32_t& width)
    {
        if (!advances || !text)
            return false;
        // A part's sum stays within 64 bits below.
        if (length > SUMMED_PART)
            return sumOfAdvancesInParts(advances, text, length, width);
        // Read as unsigned, a width that is shaped (-1) is above INT32_MAX,
        // and so is every sum that holds one: one test after the loop.
        const auto* widths = reinterpret_cast<const uint32_t*>(advances);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        uint64_t sum = 0;
        size_t at = 0;
        for (; at + 4 <= length; at += 4)
            sum += uint64_t(widths[bytes[at]]) + widths[bytes[at + 1]] + widths[bytes[at + 2]] + widths[bytes[at + 3]];
        for (; at < length; ++at)
            sum += widths[bytes[at]];
        if (sum > INT32_MAX)
            return false;
        width = int32_t(sum);
        return true;
    }

    struct Impl; // private, in the .cpp files
    const Impl& impl() const { return *impl_; }

private:
    // The longest text sumOfAdvances adds in one go; longer ones in parts.
    static constexpr size_t SUMMED_PART = size_t(1) << 31;
    static bool sumOfAdvancesInParts(const int32_t* advances, const char* text, size_t length, int32_t& width);

    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The installed font families as 1252 names (families whose names 1252
// cannot hold are left out), sorted.
std::vector<std::string> enumerateFontFamilies();

// While set, every font created is the test font, whatever its face, so
// that layout tests get exact positions. Off by default.
void setTestFontForAll(bool on);
// This process's own font smoothing (off at start): while on, fonts of the
// default quality are created smoothed. The desktop's setting is never
// read or changed.
bool fontSmoothing();
void setFontSmoothing(bool on);

// The face a Windows face name is drawn with: the aliases of the common
// Windows faces, an installed family of that name, else Liberation Sans.
std::string resolveFontFamily(const std::string& faceName1252);

} // namespace platform
