// Code-page conversion of a String's whole text. Every conversion passes
// through UTF-16; the byte side goes through multiByteToWide and
// wideToMultiByte, which know the pseudo pages and hand the rest on.
#include "foundation/text/String.h"
#include "foundation/text/StringBuffer.h"

#include <cstdlib>
#include <cstring>

namespace foundation {

namespace {

struct OwnedBuffer {
    uint8_t* bytes = nullptr;
    ~OwnedBuffer() { freeTextBuffer(bytes); }
    uint8_t* release()
    {
        uint8_t* b = bytes;
        bytes = nullptr;
        return b;
    }
};

// Byte text -> UTF-16 into a fresh buffer; false when the page cannot convert
// it. units: the characters when known (single-byte text: one per byte),
// else -1 for a size pass first. memoryShort tells an allocation failure apart.
bool bytesToWide(const uint8_t* bytes, uint32_t n, int32_t codePage, int32_t units, OwnedBuffer& out,
                 int32_t& outBytes, bool& memoryShort)
{
    int32_t room = units * 2;
    if (units < 0) {
        room = 0;
        bool sizeFailed = multiByteToWide(bytes, static_cast<int32_t>(n), codePage, nullptr, room);
        if (!sizeFailed || room <= 0)
            return false; // a size pass never succeeds on non-empty text; 0 = cannot convert
    }
    freeTextBuffer(out.bytes);
    out.bytes = allocateTextBuffer(static_cast<uint64_t>(room) + 2);
    if (!out.bytes) {
        memoryShort = true;
        return false;
    }
    outBytes = room;
    bool convertFailed =
        multiByteToWide(bytes, static_cast<int32_t>(n), codePage, reinterpret_cast<char16_t*>(out.bytes), outBytes);
    return !convertFailed;
}

} // namespace

bool String::convert(int32_t kind, int32_t codePage)
{
    if (kind == kind_ && codePage == codePage_) {
        selectAll();
        return true;
    }
    if (kind == kind_ && (codePage == CODE_PAGE_NONE || codePage_ == CODE_PAGE_NONE)) {
        codePage_ = codePage;
        selectAll();
        return true;
    }
    if (length_ == 0) {
        kind_ = kind;
        codePage_ = codePage;
        selectAll();
        return true;
    }
    if (kind_ == KIND_UNSET || kind == KIND_UNSET || length_ > INT32_MAX / 2) {
        setError(STRING_ERROR_CODE_PAGE);
        return false;
    }
    // convert does not clear the codes first: a String that already carries
    // an error is never converted.
    const bool carriedError = errorCode != 0;
    bool failed = false;
    bool memoryShort = false;

    int32_t sourcePage = codePage_;
    if ((kind_ == KIND_SINGLE_BYTE || kind_ == KIND_MULTI_BYTE) && sourcePage == CODE_PAGE_NONE)
        sourcePage = ansiCodePage();

    // Step 1: the text as UTF-16.
    OwnedBuffer wide;
    const uint8_t* wideBytes = nullptr;
    int32_t wideLength = 0;
    if (kind_ == KIND_UTF16) {
        wideBytes = data_;
        wideLength = static_cast<int32_t>(length_);
    } else if (bytesToWide(data_, length_, sourcePage, kind_ == KIND_SINGLE_BYTE ? int32_t(length_) : -1, wide,
                           wideLength, memoryShort)) {
        wideBytes = wide.bytes;
    } else if (memoryShort) {
        failed = true;
    } else if (kind == KIND_UTF16) {
        // Read it as ANSI text instead; the result is kept with error 9.
        setError(STRING_ERROR_ANSI_FALLBACK);
        if (bytesToWide(data_, length_, ansiCodePage(), int32_t(length_), wide, wideLength, memoryShort))
            wideBytes = wide.bytes;
        else if (memoryShort)
            failed = true;
        else
            return false;
    } else {
        setError(STRING_ERROR_CODE_PAGE);
        failed = true;
    }

    // Step 2: UTF-16 to the target.
    OwnedBuffer result;
    int32_t resultLength = 0;
    if (!failed && kind == KIND_UTF16) {
        if (wideBytes == wide.bytes) {
            result.bytes = wide.release();
        } else {
            result.bytes = allocateTextBuffer(static_cast<size_t>(wideLength) + 2);
            if (result.bytes)
                std::memcpy(result.bytes, wideBytes, static_cast<size_t>(wideLength));
            else
                memoryShort = true;
        }
        resultLength = wideLength;
    } else if (!failed) {
        int32_t units = wideLength / 2;
        // Three bytes a unit for multi-byte pages, counted wide: a text of
        // over 2 GiB is a memory shortage, not a wrapped size.
        const int64_t wanted = kind == KIND_SINGLE_BYTE ? int64_t(units) : 3 * int64_t(units);
        const int32_t room = wanted > 0x7FFFFFF0 ? -1 : int32_t(wanted);
        result.bytes = room < 0 ? nullptr : allocateTextBuffer(static_cast<size_t>(room) + 2);
        if (!result.bytes) {
            memoryShort = true;
        } else {
            const auto* source = reinterpret_cast<const char16_t*>(wideBytes);
            resultLength = room;
            bool refused = wideToMultiByte(source, units * 2, codePage, result.bytes, resultLength);
            // Pages with shift sequences (50220, 52936, 65000) can need more
            // than three bytes a unit: the failed pass gave the size needed.
            if (refused && resultLength > room) {
                const int32_t needed = resultLength;
                freeTextBuffer(result.bytes);
                result.bytes = allocateTextBuffer(static_cast<size_t>(needed) + 2);
                if (!result.bytes) {
                    memoryShort = true;
                    refused = false;
                } else {
                    resultLength = needed;
                    refused = wideToMultiByte(source, units * 2, codePage, result.bytes, resultLength);
                }
            }
            if (refused) {
                setError(STRING_ERROR_CODE_PAGE);
                failed = true;
            }
        }
    }
    if (memoryShort) {
        setError(STRING_ERROR_MEMORY);
        failed = true;
    }
    if (failed || carriedError)
        return false;

    takeBuffer(result.release(), static_cast<uint32_t>(resultLength), static_cast<uint32_t>(resultLength) + 2);
    kind_ = kind;
    codePage_ = codePage;
    selectAll();
    cursor_ = -1; // byte offsets of the old text mean nothing in the new one
    charWidth_ = 1;
    return true;
}

bool String::convertToAnsi()
{
    const int32_t ansi = ansiCodePage();
    return convert(maxCharBytes(ansi) == 2 ? KIND_MULTI_BYTE : KIND_SINGLE_BYTE, ansi);
}

bool String::forceAnsi()
{
    if (kind_ == KIND_UTF16 && length_ > 0)
        return convert(KIND_SINGLE_BYTE, ansiCodePage());
    kind_ = KIND_SINGLE_BYTE;
    codePage_ = ansiCodePage();
    return true;
}

void String::adoptEncodingOf(const String& other)
{
    const bool thisWide = kind_ == KIND_UTF16, otherWide = other.kind_ == KIND_UTF16;
    if (thisWide && otherWide)
        return;
    if (thisWide) {
        // Relabelled only once converted: UTF-16 bytes under a byte label
        // would be read as garbage.
        if (convertToAnsi()) {
            kind_ = other.kind_;
            codePage_ = other.codePage_;
        }
    } else if (otherWide) {
        kind_ = KIND_SINGLE_BYTE;
        codePage_ = ansiCodePage();
        convert(KIND_UTF16, CODE_PAGE_UTF16);
    } else {
        kind_ = other.kind_;
        codePage_ = other.codePage_;
    }
}

} // namespace foundation
