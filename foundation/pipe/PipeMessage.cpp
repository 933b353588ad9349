// Message layouts of the pipe channel: {kind, command} little-endian, then
// the kind's own fields; strings are SerializedStrings written big-endian
// (a reader takes either order).
#include "foundation/pipe/PipeMessage.h"

#include "foundation/core/Endian.h"
#include "foundation/files/FilePath.h"
#include "platform/system/FileFind.h"

#include <cstring>
#include <new>

namespace foundation {

namespace {

// With a null buffer only the offset moves, so one serialize routine both measures and writes, and
// the two passes cannot disagree on these fields.
void putI32(uint8_t* buffer, uint32_t& offset, int32_t value)
{
    if (buffer)
        writeU32LE(buffer + offset, static_cast<uint32_t>(value));
    offset += 4;
}

// On short input nothing changes: neither the cursor, the remaining count nor the value.
bool takeI32(const uint8_t*& data, uint32_t& remaining, int32_t& value)
{
    if (remaining < 4)
        return false;
    value = static_cast<int32_t>(readU32LE(data));
    data += 4;
    remaining -= 4;
    return true;
}

// A received path stays UTF-16 when the ANSI page cannot spell it: a path
// with '?' in place of a letter would name another file, or none.
void toAnsiWhenSpelled(String& path)
{
    String ansi(path);
    if (!ansi.convertToAnsi())
        return;
    String back(ansi), wide(path);
    if (!back.convert(KIND_UTF16, CODE_PAGE_UTF16) || !wide.convert(KIND_UTF16, CODE_PAGE_UTF16))
        return;
    // Lengths are compared first so that memcmp stays inside both strings; any difference means
    // the ANSI form lost something, and path keeps its received form.
    if (back.byteLength() != wide.byteLength()
        || (wide.byteLength() > 0 && std::memcmp(back.data(), wide.data(), wide.byteLength()) != 0))
        return;
    path = ansi;
}

} // namespace

void PipeMessage::serializeHead(uint8_t* buffer, uint32_t& offset) const
{
    putI32(buffer, offset, kind);
    putI32(buffer, offset, command);
}

// The kind goes into a local because the object's own kind is fixed by its class and must match.
// The command is read only after that match, and a failure may leave bytes already consumed.
bool PipeMessage::deserializeHead(const uint8_t*& data, uint32_t& remaining)
{
    int32_t k = 0;
    return takeI32(data, remaining, k) && k == kind && takeI32(data, remaining, command);
}

// The command plays no part: two text messages with equal text but different commands compare by
// text alone.
int32_t PipeTextMessage::compare(PipeMessage& other)
{
    if (other.kind != kind)
        return compareKinds(other);
    return text.compare(static_cast<PipeTextMessage&>(other).text, false, true);
}

// The command is taken from a message of either kind, the text only from another text message.
void PipeTextMessage::copyFrom(PipeMessage& other)
{
    command = other.command;
    if (other.kind == kind && &other != this)
        text = static_cast<PipeTextMessage&>(other).text;
}

PipeMessage* PipeTextMessage::clone()
{
    auto* copy = new (std::nothrow) PipeTextMessage;
    if (copy)
        copy->copyFrom(*this);
    return copy;
}

void PipeTextMessage::serialize(uint8_t* buffer, uint32_t& offset)
{
    serializeHead(buffer, offset);
    text.serialize(buffer, offset, true);
}

bool PipeTextMessage::deserialize(const uint8_t*& data, uint32_t& remaining)
{
    return deserializeHead(data, remaining) && text.deserialize(data, remaining);
}

int32_t PipeFileMessage::compare(PipeMessage& other)
{
    if (other.kind != kind)
        return compareKinds(other);
    return path.compare(static_cast<PipeFileMessage&>(other).path, false, true);
}

// Command 6 on either side counts as different, so such a message differs even from its own clone.
bool PipeFileMessage::differs(PipeMessage& other)
{
    if (other.kind != kind || command == 6 || other.command == 6)
        return true;
    auto& o = static_cast<PipeFileMessage&>(other);
    return fileKind != o.fileKind || valueA != o.valueA || valueB != o.valueB || fileTime.compare(o.fileTime) != 0
        || path.compare(o.path, false, true) != 0;
}

// Messages with command 3 sort ahead of the rest, whatever their kind; this is tested before the
// kind for that reason. Commands 3 and 5 give -1, 5 and 3 give 1. Otherwise two file messages go
// by fileTime, and mixed kinds tie.
int32_t PipeFileMessage::order(PipeMessage& other)
{
    const bool first = command == 3, otherFirst = other.command == 3;
    if (first != otherFirst)
        return first ? -1 : 1;
    if (other.kind != kind)
        return 0;
    return fileTime.compare(static_cast<PipeFileMessage&>(other).fileTime);
}

void PipeFileMessage::copyFrom(PipeMessage& other)
{
    command = other.command;
    if (other.kind != kind || &other == this)
        return;
    auto& o = static_cast<PipeFileMessage&>(other);
    fileKind = o.fileKind;
    path = o.path;
    valueA = o.valueA;
    fileTime = o.fileTime;
    valueB = o.valueB;
}

PipeMessage* PipeFileMessage::clone()
{
    auto* copy = new (std::nothrow) PipeFileMessage;
    if (copy)
        copy->copyFrom(*this);
    return copy;
}

// The field order is the wire layout and must stay in step with deserialize; both put the
// variable-length path last.
void PipeFileMessage::serialize(uint8_t* buffer, uint32_t& offset)
{
    serializeHead(buffer, offset);
    putI32(buffer, offset, fileKind);
    putI32(buffer, offset, valueA);
    putI32(buffer, offset, valueB);
    fileTime.write(buffer, offset);
    path.serialize(buffer, offset, true);
}

// Stops at the first field that fails, leaving earlier ones overwritten, so after false the object
// is fit only to be discarded, as decodePipeFrame does.
bool PipeFileMessage::deserialize(const uint8_t*& data, uint32_t& remaining)
{
    if (!deserializeHead(data, remaining) || !takeI32(data, remaining, fileKind) || !takeI32(data, remaining, valueA)
        || !takeI32(data, remaining, valueB) || !fileTime.read(data, remaining) || !path.deserialize(data, remaining))
        return false;
    toAnsiWhenSpelled(path);
    return true;
}

// Looks the path up on disk and answers whether it was found. When it is absent valueA becomes 0
// but fileTime keeps its old value.
bool PipeFileMessage::refreshFileInfo()
{
    const platform::PathArg target = toPathArg(path);
    platform::FileFinder finder;
    platform::FindData found;
    bool present = !path.isEmpty() && target.valid() && finder.first(target, found);
    // The search takes '*' and '?' as patterns, which a name here may hold:
    // then only the file of exactly that name counts.
    const std::string& os = target.os();
    if (present && os.find_first_of("*?") != std::string::npos) {
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
        // the name. For "a*.txt" a first hit of "ab.txt" is passed over until the exact name comes
        // or the search runs out.
        const std::string name = os.substr(os.find_last_of('/') + 1);
        while (present && found.osName != name)
            present = finder.next(found);
    }
    finder.close();
    if (!present) {
        valueA = 0;
        return false;
    }
    // Keeps the low 32 bits of the size: 3221225472 bytes are stored as -1073741824.
    valueA = static_cast<int32_t>(static_cast<uint32_t>(found.size));
    fileTime = DateTime::fromValue(found.lastWriteTime);
    return true;
}

} // namespace foundation
