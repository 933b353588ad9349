// Shared operations of the token sources, written on the virtual interface.
#include "reader/engine/markup/TokenSource.h"

#include "reader/engine/markup/AttributeValue.h"
#include "reader/engine/decode/DocumentSource.h"

namespace engine {

TokenSource::~TokenSource() = default;

// The first match wins. When there is none, out is released so that a value from an earlier call
// does not linger.
bool TokenSource::attributeText(uint16_t id, foundation::ByteString& out)
{
    int32_t n = attributeCount();
    for (int32_t i = 0; i < n; ++i) {
        const MarkupAttribute* a = attribute(i);
        if (a && a->id == id) {
            out = a->value;
            return true;
        }
    }
    out.release();
    return false;
}

// An absent attribute leaves value untouched. If scanning the first match fails, later attributes
// with the same id are not tried.
bool TokenSource::attributeValue(uint16_t id, int32_t& value)
{
    int32_t n = attributeCount();
    for (int32_t i = 0; i < n; ++i) {
        const MarkupAttribute* a = attribute(i);
        if (a && a->id == id)
            return scanAttributeValue(id, a->value.data(), a->value.length(), value);
    }
    return false;
}

uint64_t TokenSource::stateVersion(uint32_t& resumeAt)
{
    resumeAt = 0;
    return 0;
}

// Gives -1 while no document is attached.
int32_t TokenSource::codePage()
{
    DocumentSource* d = document();
    return d ? d->codePage() : -1;
}

// Counts nested start tags of the same id: from the outer DIV of two nested ones, level goes 1, 2,
// 1, 0.
int TokenSource::skipElement()
{
    if (tokenKind() != TOKEN_TAG)
        return 1;
    uint8_t isEnd = 0, selfClosing = 0;
    uint16_t id = currentTag(isEnd, selfClosing);
    // Nothing to skip here, so the source stays on this token.
    if (isEnd || selfClosing)
        return 1;
    int level = 1;
    for (;;) {
        releaseToken(); // keeps the chunk cache small over long skips
        int kind = nextToken();
        if (kind == TOKEN_END)
            return 0;
        if (kind != TOKEN_TAG)
            continue;
        uint8_t e = 0, s = 0;
        // Other elements are ignored, so unbalanced tags among them do not disturb the count.
        if (currentTag(e, s) != id)
            continue;
        if (e) {
            if (--level == 0)
                return 1;
        } else if (!s) {
            ++level;
        }
    }
}

} // namespace engine
