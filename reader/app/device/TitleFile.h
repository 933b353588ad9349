// The title file that carries books to the handheld's card: one title
// record, a header with two MD5 digests, names, versions, a date and two
// texts, followed by its body. The desktop manager reads this layout, so
// every byte stands where it expects it; numbers are little-endian.
#pragma once

#include "foundation/text/String.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class ReplaceWriter;
}

namespace reader {

// Results of the setters and of CQvb::write.
enum : int {
    QVB_OK = 0,
    QVB_REFUSED = 1,
    QVB_BAD_FLAG = 3,
    QVB_NO_STREAM = 4,
};

inline constexpr uint32_t QVB_FIXED_HEADER = 288;
inline constexpr uint32_t QVB_DESCRIPTION_MAX = 254;
// The header length is a 16-bit field, and the texts live inside the header.
inline constexpr uint32_t QVB_HEADER_MAX = 0xFFFF;
// The kind of the records the reader writes: content.
inline constexpr uint16_t QVB_KIND_CONTENT = 3;

using QvbDigest = std::array<uint8_t, 16>;

class CQvb {
public:
    // Name "ZevoNews", versions 1.0, 1.0 and 1.1, flag 0.
    CQvb();
    virtual ~CQvb();

    // Texts are 1252 bytes up to their NUL. Each answers QVB_OK, or
    // QVB_REFUSED and keeps the field as it was.
    int setName(const char* name);         // fewer than 32 bytes
    int setFileName(const char* name);     // fewer than 32 bytes, a bare name
    int setDate(const char* date);         // at most 8 bytes
    int setDateFromNumbers(int32_t year, int32_t month, int32_t day);
    int setDescription(const char* text);  // at most 254 bytes
    // Any length that keeps the header within its 16-bit length.
    int setText2(const char* text);
    int setFlag(uint32_t flag); // QVB_BAD_FLAG above 2
    int setKind(uint16_t kind);
    int setVersion(double version);
    int setVersion2(double version);
    int setVersion3(double version);

    uint16_t headerLength() const { return headerLength_; }
    uint16_t textsLength() const { return textsLength_; }
    uint32_t bodyLength() const { return bodyLength_; }
    const QvbDigest& headerDigest() const { return headerDigest_; }
    const QvbDigest& bodyDigest() const { return bodyDigest_; }

    // The header, headerLength bytes, with a fresh header digest that the
    // record keeps too.
    std::vector<uint8_t> serialise();
    // Sets the body length and digest, then writes the header and the body;
    // QVB_NO_STREAM without an open stream. A failed write is kept by the
    // stream, whose commit then refuses.
    int write(const uint8_t* body, uint32_t bodyLength, platform::ReplaceWriter* stream);

private:
    void updateLengths();

    QvbDigest bodyDigest_{};
    QvbDigest headerDigest_{};
    uint16_t headerLength_ = 0;
    std::array<uint8_t, 3> marks_{6, 5, 2};
    uint32_t bodyLength_ = 0;
    uint16_t kind_ = 0;
    uint16_t version_ = 0;
    std::array<char, 32> name_{};
    std::array<char, 32> fileName_{};
    uint16_t version2_ = 0;
    uint16_t version3_ = 0;
    std::array<char, 9> date_{};
    uint8_t flag_ = 0;
    uint16_t textsLength_ = 0;
    std::array<char, QVB_DESCRIPTION_MAX + 1> description_{};
    std::string text2_;
};

// Writes one content record with the body as a new title file at path
// (beside it first, then renamed over it, so a failure keeps the old file
// whole). The stored file name is the path's last part. False when a value
// is refused or the file cannot be written.
bool writeTitleFile(const uint8_t* body, uint32_t bodyLength, const foundation::String& path,
    const char* description, int32_t year, int32_t month, int32_t day, const char* text2);

} // namespace reader
