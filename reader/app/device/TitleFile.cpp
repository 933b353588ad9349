// The title record as written:
//   0 header digest (MD5 of bytes 16 to the header's end), 16 body digest,
//   32 header length, 34 the bytes 6 5 2, 37 body length, 41 kind,
//   43 version, 45 name, 77 file name, 109 version 2, 111 version 3,
//   113 date and its NUL, 122 flag, 123 texts length, 125 zero up to 288,
//   then description NUL text2 NUL, then the body.
#include "reader/app/device/TitleFile.h"

#include "foundation/core/Endian.h"
#include "foundation/files/FilePath.h"
#include "foundation/palm/PackVersion.h"
#include "platform/system/Paths.h"
#include "platform/system/ReplaceWriter.h"

#include <md5.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace reader {

namespace {

// Each offset is the one before plus that field's width: the name at 45 takes 32 bytes, so the
// file name starts at 77. Some numbers fall on odd offsets, such as the body length at 37, so
// serialise places fields by offset.
enum : size_t {
    AT_HEADER_DIGEST = 0,
    AT_BODY_DIGEST = 16,
    AT_HEADER_LENGTH = 32,
    AT_MARKS = 34,
    AT_BODY_LENGTH = 37,
    AT_KIND = 41,
    AT_VERSION = 43,
    AT_NAME = 45,
    AT_FILE_NAME = 77,
    AT_VERSION2 = 109,
    AT_VERSION3 = 111,
    AT_DATE = 113,
    AT_FLAG = 122,
    AT_TEXTS_LENGTH = 123,
};

// Data may be null when n is 0: the update is skipped and the digest is that of an empty message,
// which a title without a body gets.
QvbDigest md5Of(const uint8_t* data, size_t n)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    if (n)
        MD5Update(&ctx, data, n);
    QvbDigest d;
    MD5Final(d.data(), &ctx);
    return d;
}

// Copies text into the cleared field when it has at most limit bytes.
template <size_t N>
int setField(std::array<char, N>& field, const char* text, size_t limit)
{
    if (!text)
        return QVB_REFUSED;
    const size_t n = std::strlen(text);
    if (n > limit)
        return QVB_REFUSED;
    // Reached after both checks, so a refused text leaves the old value standing. The names and
    // the date go into the header as whole arrays, so a shorter text must not leave the tail of a
    // longer one behind. With a limit of N - 1 the fill also supplies the closing NUL.
    field.fill('\0');
    std::memcpy(field.data(), text, n);
    return QVB_OK;
}

// The desktop manager files a title under this name, so it must not lead
// out of its folder.
bool isBareName(std::string_view name)
{
    // The colon is turned down along with the slashes, so a drive prefix such as "C:" is refused;
    // dots inside a name, as in "a.b", pass.
    return name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

} // namespace

CQvb::CQvb()
{
    setName("ZevoNews");
    setVersion(1.0);
    setVersion2(1.0);
    setVersion3(1.1);
    updateLengths();
}

CQvb::~CQvb() = default;

// The 2 counts the NULs after the two texts: texts of 5 and 3 bytes give 10 and a header of 298,
// and empty ones give 2 and 290.
void CQvb::updateLengths()
{
    // The setters keep the sum within the 16-bit header length.
    textsLength_ = static_cast<uint16_t>(std::strlen(description_.data()) + text2_.size() + 2);
    headerLength_ = static_cast<uint16_t>(QVB_FIXED_HEADER + textsLength_);
}

int CQvb::setName(const char* name)
{
    return setField(name_, name, name_.size() - 1);
}

int CQvb::setFileName(const char* name)
{
    if (name && !isBareName(name))
        return QVB_REFUSED;
    return setField(fileName_, name, fileName_.size() - 1);
}

int CQvb::setDate(const char* date)
{
    return setField(date_, date, date_.size() - 1);
}

int CQvb::setDateFromNumbers(int32_t year, int32_t month, int32_t day)
{
    char text[40];
    // 2024, 3, 7 becomes 20240307, the 8 bytes the field holds beside its NUL. A five-digit year
    // makes 9, which setDate refuses.
    std::snprintf(text, sizeof text, "%d%02d%02d", int(year), int(month), int(day));
    return setDate(text);
}

int CQvb::setDescription(const char* text)
{
    if (!text)
        return QVB_REFUSED;
    const size_t n = std::strlen(text);
    // The sum uses the other text's present size, so the two setters can be called in either
    // order. The first test also means the copy below cannot be refused.
    if (n > QVB_DESCRIPTION_MAX || QVB_FIXED_HEADER + n + text2_.size() + 2 > QVB_HEADER_MAX)
        return QVB_REFUSED;
    setField(description_, text, QVB_DESCRIPTION_MAX);
    updateLengths();
    return QVB_OK;
}

int CQvb::setText2(const char* text)
{
    if (!text)
        return QVB_REFUSED;
    const size_t n = std::strlen(text);
    // A longer text would wrap the header length under a valid digest.
    if (QVB_FIXED_HEADER + std::strlen(description_.data()) + n + 2 > QVB_HEADER_MAX)
        return QVB_REFUSED;
    text2_.assign(text, n);
    updateLengths();
    return QVB_OK;
}

int CQvb::setFlag(uint32_t flag)
{
    if (flag > 2)
        return QVB_BAD_FLAG;
    flag_ = static_cast<uint8_t>(flag);
    return QVB_OK;
}

int CQvb::setKind(uint16_t kind)
{
    kind_ = kind;
    return QVB_OK;
}

int CQvb::setVersion(double version)
{
    version_ = foundation::packedVersion(version);
    return QVB_OK;
}

int CQvb::setVersion2(double version)
{
    version2_ = foundation::packedVersion(version);
    return QVB_OK;
}

int CQvb::setVersion3(double version)
{
    version3_ = foundation::packedVersion(version);
    return QVB_OK;
}

std::vector<uint8_t> CQvb::serialise()
{
    updateLengths();
    // Zero filling supplies the unused bytes up to 288 and the NUL after each text; the copies
    // below do not write them.
    std::vector<uint8_t> h(headerLength_, 0);
    std::copy(bodyDigest_.begin(), bodyDigest_.end(), h.begin() + AT_BODY_DIGEST);
    foundation::writeU16LE(&h[AT_HEADER_LENGTH], headerLength_);
    std::copy(marks_.begin(), marks_.end(), h.begin() + AT_MARKS);
    foundation::writeU32LE(&h[AT_BODY_LENGTH], bodyLength_);
    foundation::writeU16LE(&h[AT_KIND], kind_);
    foundation::writeU16LE(&h[AT_VERSION], version_);
    std::copy(name_.begin(), name_.end(), h.begin() + AT_NAME);
    std::copy(fileName_.begin(), fileName_.end(), h.begin() + AT_FILE_NAME);
    foundation::writeU16LE(&h[AT_VERSION2], version2_);
    foundation::writeU16LE(&h[AT_VERSION3], version3_);
    std::copy(date_.begin(), date_.end(), h.begin() + AT_DATE);
    h[AT_FLAG] = flag_;
    foundation::writeU16LE(&h[AT_TEXTS_LENGTH], textsLength_);
    const size_t descriptionLength = std::strlen(description_.data());
    std::memcpy(&h[QVB_FIXED_HEADER], description_.data(), descriptionLength);
    // One past the description's end, which leaves its NUL in place: after 5 bytes at 288 to 292,
    // text2 starts at 294.
    if (!text2_.empty())
        std::memcpy(&h[QVB_FIXED_HEADER + descriptionLength + 1], text2_.data(), text2_.size());
    // Taken last, since it covers the header from byte 16 on, texts and body digest included. A
    // field written after this would no longer match the digest.
    headerDigest_ = md5Of(h.data() + AT_BODY_DIGEST, h.size() - AT_BODY_DIGEST);
    std::copy(headerDigest_.begin(), headerDigest_.end(), h.begin() + AT_HEADER_DIGEST);
    return h;
}

int CQvb::write(const uint8_t* body, uint32_t bodyLength, platform::ReplaceWriter* stream)
{
    if (!stream || !stream->isOpen() || (!body && bodyLength))
        return QVB_NO_STREAM;
    // Length and digest go into the header, so they are set before serialise runs.
    bodyLength_ = bodyLength;
    bodyDigest_ = md5Of(body, bodyLength);
    const std::vector<uint8_t> header = serialise();
    stream->write(header.data(), header.size());
    if (bodyLength)
        stream->write(body, bodyLength);
    return QVB_OK;
}

bool writeTitleFile(const uint8_t* body, uint32_t bodyLength, const foundation::String& path,
    const char* description, int32_t year, int32_t month, int32_t day, const char* text2)
{
    const platform::PathArg target = foundation::toPathArg(path);
    if (!target.valid())
        return false;
    // The system form separates with '/' only, whichever the caller used.
    const std::string_view osName = platform::fileNameOf(target.os());
    const std::string name = platform::osTextToAnsi(osName);
    if (platform::ansiToOsText(name) != osName)
        return false; // a name the 1252 page cannot spell

    CQvb record;
    // QVB_OK is 0, so the first setter that refuses ends the chain. The writer has not begun yet,
    // so a refused value never starts a replacement.
    if (record.setKind(QVB_KIND_CONTENT) || record.setFileName(name.c_str()) ||
        record.setDateFromNumbers(year, month, day) || record.setDescription(description) ||
        record.setText2(text2))
        return false;

    platform::ReplaceWriter writer;
    if (!writer.begin(target))
        return false;
    if (record.write(body, bodyLength, &writer) != QVB_OK)
        return false;
    // record.write answers QVB_OK even when the stream failed to take the bytes, so the result of
    // commit decides.
    return writer.commit();
}

} // namespace reader
