// What activating a piece of text or a hit area does: follow a link text,
// go to a text position, run a script text or a command. Styles and hit
// areas share one value by reference. A link remembers whether it came from
// a book or from a page the reader generated itself, because only the
// reader's own pages may run every command without asking.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/core/RefCounted.h"

#include <cstdint>

namespace foundation {

enum LinkKind : int32_t {
    LINK_NONE = 0,
    LINK_TEXT = 1,     // a location or address to follow
    LINK_POSITION = 3, // a text position of the same document
    LINK_SCRIPT = 4,
    LINK_COMMAND_PLAIN = 5, // a command {object, command} without argument
    LINK_COMMAND = 6,       // with the number as its argument
    LINK_COMMAND_TEXT = 7,  // with the link text as its argument
};

enum LinkOrigin : int32_t {
    LINK_FROM_CONTENT = 0,   // a book or web content: dangerous commands ask first
    LINK_FROM_GENERATED = 1, // a page the reader wrote itself
};

class LinkValue : public RefCounted {
public:
    LinkValue() = default;
    LinkValue(int32_t linkKind, int32_t linkOrigin) : kind(linkKind), origin(linkOrigin) {}
    // Kind, texts, position, ids and origin; a fresh count.
    LinkValue(const LinkValue& other) = default;
    LinkValue& operator=(const LinkValue& other) = default;

    void setCommand(uint16_t object, uint16_t command, int32_t argument)
    {
        kind = LINK_COMMAND;
        objectId = object;
        commandId = command;
        position = argument;
    }

    int32_t kind = LINK_NONE;
    ByteString target;
    int32_t position = 0; // text position, or the command's argument
    uint16_t objectId = 0;
    uint16_t commandId = 0;
    ByteString title;
    int32_t origin = LINK_FROM_CONTENT;
};

} // namespace foundation
