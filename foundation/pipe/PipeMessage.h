// The typed messages a pipe channel carries. A message serialises as its
// little-endian kind and command, then the fields of its kind; strings as
// big-endian SerializedStrings. The bytes are read by every program of the
// system, so the layouts are fixed.
#pragma once

#include "foundation/system/DateTime.h"
#include "foundation/text/String.h"

#include <cstdint>

namespace foundation {

enum : int32_t {
    PIPE_MESSAGE_TEXT = 0,
    PIPE_MESSAGE_FILE = 1,
};

class PipeMessage {
public:
    explicit PipeMessage(int32_t kind) : kind(kind) {}
    PipeMessage(const PipeMessage&) = delete;
    PipeMessage& operator=(const PipeMessage&) = delete;

    virtual int32_t compare(PipeMessage& other) = 0;
    virtual bool differs(PipeMessage& other) = 0;
    // Scheduling order for the users' sorted lists.
    virtual int32_t order(PipeMessage& other) = 0;
    // Command and, from a message of the same kind, the kind's fields.
    virtual void copyFrom(PipeMessage& other) = 0;
    // Null when memory is short.
    virtual PipeMessage* clone() = 0;
    // A null buffer only adds the length to offset.
    virtual void serialize(uint8_t* buffer, uint32_t& offset) = 0;
    // Advances data and shrinks remaining; false (the message partly read)
    // for bytes that do not hold a whole message of this kind.
    virtual bool deserialize(const uint8_t*& data, uint32_t& remaining) = 0;
    virtual ~PipeMessage() = default;

    const int32_t kind;
    int32_t command = 0;

protected:
    // -1 or 1 by kind: messages of two kinds are never equal.
    int32_t compareKinds(const PipeMessage& other) const { return kind < other.kind ? -1 : 1; }
    void serializeHead(uint8_t* buffer, uint32_t& offset) const;
    bool deserializeHead(const uint8_t*& data, uint32_t& remaining);
};

class PipeTextMessage final : public PipeMessage {
public:
    PipeTextMessage() : PipeMessage(PIPE_MESSAGE_TEXT) {}

    int32_t compare(PipeMessage& other) override;
    bool differs(PipeMessage& other) override { return compare(other) != 0; }
    int32_t order(PipeMessage&) override { return 0; }
    void copyFrom(PipeMessage& other) override;
    PipeMessage* clone() override;
    void serialize(uint8_t* buffer, uint32_t& offset) override;
    bool deserialize(const uint8_t*& data, uint32_t& remaining) override;

    String text;
};

class PipeFileMessage final : public PipeMessage {
public:
    PipeFileMessage() : PipeMessage(PIPE_MESSAGE_FILE) {}

    // Compares by path, case-sensitive.
    int32_t compare(PipeMessage& other) override;
    // False only for an equal file message, when neither has command 6.
    bool differs(PipeMessage& other) override;
    // Command 3 first; then by file time.
    int32_t order(PipeMessage& other) override;
    void copyFrom(PipeMessage& other) override;
    PipeMessage* clone() override;
    void serialize(uint8_t* buffer, uint32_t& offset) override;
    // The path comes out in the ANSI page when that page can spell it, else
    // as the UTF-16 text it is.
    bool deserialize(const uint8_t*& data, uint32_t& remaining) override;

    // Looks the path up: found, value A takes its size (low 32 bits) and the
    // time its last write, true; missing, value A 0 and false.
    bool refreshFileInfo();

    int32_t fileKind = 0;
    String path;
    int32_t valueA = 0;
    DateTime fileTime;
    int32_t valueB = -1;
};

} // namespace foundation
