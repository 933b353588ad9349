// The reader's per-user store "KTQ_global_configuration.ktq": record 0
// "GPAR" holds the preferences (80 bytes, big-endian), "DATA" children the
// texts it names, and one "CATE" record per library category (its name as
// big-endian UTF-16). Setters answer true on failure; GPAR getters answer
// the value read, or the one given for a missing field.
#pragma once

#include "foundation/stores/RecordStore.h"

namespace foundation {

constexpr uint32_t GPAR_LENGTH = 80;

class GlobalStore final : public RecordStore {
public:
    bool openIn(AppFiles& appFiles, bool readOnly) override;
    // Opens or makes the store (a file that is no store is kept as ".bad"
    // first; one held by another process is left alone).
    bool open(const String& path, bool readOnlyAfter) override;
    bool upgradeRecords() override;

    bool setFontSize(uint32_t n);
    uint32_t fontSize();
    bool setBitmapFontSize(uint32_t n);
    uint32_t bitmapFontSize();
    bool setCodePage(int32_t codePage);
    int32_t codePage();
    bool setFontKind(uint8_t kind);
    bool setBitmapFontEnabled(bool enabled);
    bool bitmapFontEnabled();
    bool setStartupAndTurnPage(bool startup, bool turnPage);
    bool startupAndTurnPage(bool* startup, bool* turnPage);
    bool setPageLayout(bool justify, bool flag, uint32_t hMargin, uint32_t vMargin, uint32_t columns);
    // Fails (justify true, flag false, margins 0, columns 1) when a field is
    // missing.
    bool pageLayout(bool* justify, bool* flag, uint32_t* hMargin, uint32_t* vMargin, uint32_t* columns);
    // Colours are R, G, B bytes in the low three bytes (0x00BBGGRR).
    bool setColours(uint32_t text, uint32_t link, uint32_t background, uint32_t highlight, uint32_t second);
    bool colours(uint32_t* text, uint32_t* link, uint32_t* background, uint32_t* highlight, uint32_t* second);

    bool setFontName(const void* bytes, uint32_t n);
    const uint8_t* fontName(uint32_t* n);
    bool setBitmapFontFile(const void* bytes, uint32_t n);
    const uint8_t* bitmapFontFile(uint32_t* n);
    bool setLastBook(const void* bytes, uint32_t n);
    const uint8_t* lastBook(uint32_t* n);
    bool setImagesFile(const void* bytes, uint32_t n);
    const uint8_t* imagesFile(uint32_t* n);
    bool setDropCapsFile(const void* bytes, uint32_t n);
    const uint8_t* dropCapsFile(uint32_t* n);
    bool setLibraryCategory(const char16_t* units, uint32_t count);
    const char16_t* libraryCategory(uint32_t* count);
    bool setDefaultDictionary(const void* bytes, uint32_t n);
    const uint8_t* defaultDictionary(uint32_t* n);

    // Categories: ids, RECORD_NONE when none or on failure.
    uint32_t addCategory(const char16_t* units, uint32_t count);
    uint32_t firstCategory();
    uint32_t nextCategory();
    uint32_t findCategory(const char16_t* units, uint32_t count);
    const char16_t* categoryName(uint32_t u, uint32_t* count);
    bool deleteCategory(uint32_t u);

private:
    uint32_t categoryFrom(uint32_t index);
    uint32_t numberAt(uint32_t offset, uint32_t missing);
    bool flagAt(uint32_t offset, bool missing);
    uint16_t categoryCursor_ = 0;
};

} // namespace foundation
