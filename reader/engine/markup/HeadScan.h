// What a book learns from the start of its mark-up: whether the text is
// mark-up at all (the first tag is HTML), and from its head the guide
// entries, the title and, for old books, the language.
#pragma once

#include "foundation/text/ByteString.h"
#include "reader/engine/decode/DocumentSource.h"

#include <cstdint>
#include <vector>

namespace engine {

// CONTENT_MARKUP when the first tag of the text (blanks skipped) is HTML,
// else CONTENT_PLAIN_TEXT.
int32_t probeContentKind(DocumentSource& document);

struct HeadScanResult {
    std::vector<MetadataItem> guide; // kind METADATA_GUIDE
    foundation::ByteString title;
    bool titleSeen = false;          // a dc:Title element was met
    uint16_t languageId = 0;         // 0 when not set by dc:Language
};

// Reads the head of a mark-up document up to BODY or the end of HEAD. The
// language is taken from dc:Language only for header versions below 3.
void scanHead(DocumentSource& document, uint32_t headerVersion, HeadScanResult& out);

} // namespace engine
