// Defaults of the document interface: no metadata beyond what a source
// answers itself, look-up by name over the items of a kind.
#include "reader/engine/decode/DocumentSource.h"

namespace engine {

void MetadataItem::clear()
{
    kind = 0;
    name.release();
    value.release();
    target.release();
    position = 0;
    second = 0;
}

foundation::RefPtr<foundation::LinkValue> MetadataItem::createLink() const
{
    foundation::RefPtr<foundation::LinkValue> link(new foundation::LinkValue);
    if (position == METADATA_TARGET_SCRIPT || position == METADATA_TARGET_LINK) {
        link->kind = position == METADATA_TARGET_SCRIPT ? foundation::LINK_SCRIPT : foundation::LINK_TEXT;
        link->target = target;
    } else {
        link->kind = foundation::LINK_POSITION;
        link->position = position;
    }
    return link;
}

DocumentSource::~DocumentSource() = default;

bool DocumentSource::hasMetadataKind(int32_t) { return false; }

int32_t DocumentSource::metadataCount(int32_t) { return 0; }

bool DocumentSource::findMetadataItem(const uint8_t* text, uint32_t length, int32_t kind, MetadataItem& item, int32_t)
{
    if (kind != METADATA_LOOKUP) {
        // Items are fetched until one is missing; a source answers false past
        // its last (the bound only guards against a source that never does).
        for (int32_t i = 0; i < 65536; ++i) {
            if (!metadataItem(i, kind, item))
                break;
            if (item.name.compare(text, length, false) == 0)
                return true;
        }
    }
    item.clear();
    return false;
}

bool DocumentSource::metadataItem(int32_t, int32_t, MetadataItem&) { return false; }

bool DocumentSource::title(foundation::ByteString& out)
{
    MetadataItem item;
    if (!metadataItem(0, METADATA_TITLE, item))
        return false;
    out = item.value;
    return true;
}

const uint8_t* DocumentSource::databaseName(uint32_t& length)
{
    length = 0;
    return nullptr;
}

bool DocumentSource::frameLayoutAt(uint32_t, FramesetIterator&, bool*, int32_t) { return false; }

bool DocumentSource::searchIndexRecords(foundation::PalmDatabase*&, uint16_t*, uint16_t*, uint16_t*, uint16_t*, uint16_t*)
{
    return false;
}

bool DocumentSource::convertText(foundation::ByteString&, const uint8_t*, uint32_t) { return false; }

} // namespace engine
