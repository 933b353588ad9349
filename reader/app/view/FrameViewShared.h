// What the files of the frame view share.
#pragma once

#include "foundation/containers/ByteStream.h"
#include "foundation/text/ByteString.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/library/LibraryDocument.h"

#include <cstring>

namespace reader {

inline bool sameBytes(const foundation::ByteString& a, const foundation::ByteString& b)
{
    return a.compare(b.data(), b.length(), false) == 0;
}

// The guide entry of the name (metadata kind 2); false when there is none.
inline bool findGuideEntry(engine::LibraryDocument* document, const char* name, engine::MetadataItem& item)
{
    engine::DocumentSource* source = document ? document->source() : nullptr;
    return source && source->findMetadataItem(reinterpret_cast<const uint8_t*>(name), uint32_t(std::strlen(name)),
                                              engine::METADATA_GUIDE, item, -1);
}

// A view-state blob is made of words.
inline bool plausibleBlob(const foundation::ByteStream& stream) { return stream.size() % 4 == 0; }

} // namespace reader
