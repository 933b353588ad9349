// A command of a command link or script: what to do, on which object, with
// its arguments. Scripts make them, and so do links and the menu commands
// that open a document and run one command on it.
#pragma once

#include "foundation/text/ByteString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace reader {

// Command ids that open a document and then act on it.
enum OpenCommand : int32_t {
    COMMAND_GOTO_TOC = 8,
    COMMAND_INDEX_SEARCH = 27,
    COMMAND_FILTERED_INDEX_SEARCH = 30,
    COMMAND_OPEN_AT_POSITION = 33,
    COMMAND_COND_INDEX_SEARCH = 37,
};

struct CommandArgument {
    foundation::ByteString text;
    uint8_t numeric = 0; // 1: a number as written; 0: a string, unescaped
};

struct CommandRecord {
    int32_t command = 0;
    int32_t object = 0;
    std::vector<CommandArgument> arguments;

    uint32_t count() const { return uint32_t(arguments.size()); }
    // False when there is no argument i or it is not a number.
    bool unsignedArgument(uint32_t i, uint32_t& out) const
    {
        return i < arguments.size() && arguments[i].numeric && arguments[i].text.parseUnsigned(10, &out);
    }
    bool signedArgument(uint32_t i, int32_t& out) const
    {
        return i < arguments.size() && arguments[i].numeric && arguments[i].text.parseSigned(10, &out);
    }
    // The text of argument i; empty when there is none.
    foundation::ByteString text(uint32_t i) const
    {
        return i < arguments.size() ? arguments[i].text : foundation::ByteString();
    }
    void add(const foundation::ByteString& text, bool numeric) { arguments.push_back({text, uint8_t(numeric ? 1 : 0)}); }

    // Opens a document at a text position (its one numeric argument).
    static CommandRecord openAtPosition(int64_t position)
    {
        CommandRecord record;
        record.command = COMMAND_OPEN_AT_POSITION;
        record.add(foundation::ByteString::fromCString(std::to_string(position).c_str()), true);
        return record;
    }
};

} // namespace reader
