// One title record of a ".qvb" title file: a 288-byte header carrying the
// MD5 digests of itself and of the content, a strings block with the title
// and the publisher, and the content bytes that go to the card. Title files
// come from the Web and from the reader, so reading checks every length
// and both digests before anything is believed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class File;
class ReplaceWriter;
} // namespace platform

namespace desktop {

enum : uint16_t {
    TITLE_TYPE_APPLICATION = 1,
    TITLE_TYPE_LIST_ONLY = 2,
    TITLE_TYPE_DATA = 3,
    TITLE_TYPE_RELEASE = 101,
};

// Results of CQvb::Read and CQvb::Write.
enum : int {
    QVB_OK = 0,
    QVB_NO_FILE = 4,    // Write without a file (or without the content)
    QVB_BAD_CONTENT = 7, // Read: no file, a wrong content digest or too short a content
    QVB_BAD_HEADER = 8, // Read: bad header or strings block
    QVB_END_OF_FILE = 9, // Read: fewer than 288 bytes left
};

inline constexpr uint32_t TITLE_HEADER_SIZE = 288;
// The strings block can be no longer than the 16-bit header length allows.
inline constexpr uint32_t TITLE_STRINGS_MAX = 0xFFFF - TITLE_HEADER_SIZE;
inline constexpr uint32_t TITLE_TEXT_MAX = 254;

using Digest = std::array<uint8_t, 16>;

class CQvb {
public:
    CQvb();
    // Copies carry every field but the content: a listed record is read
    // again from its file when its content is needed.
    CQvb(const CQvb& other);
    CQvb& operator=(const CQvb& other);
    CQvb(CQvb&&) noexcept = default;
    CQvb& operator=(CQvb&&) noexcept = default;

    // The next record at the file's position: QVB_OK, QVB_BAD_CONTENT,
    // QVB_BAD_HEADER or QVB_END_OF_FILE. At the end of the file the record
    // is unchanged; after any other failure its fields are not to be used.
    int Read(platform::File* file);
    // Writes the record with a fresh content digest and header digest at
    // the file's position; QVB_NO_FILE without a file or when the record
    // holds no content of its content length.
    int Write(platform::File* file);
    int Write(platform::ReplaceWriter* writer);
    // The header and strings block (header-length bytes) with a fresh
    // header digest, which the record keeps too.
    std::vector<uint8_t> BuildHeader();
    void UpdateLengths();

    uint16_t GetType() const { return type_; }
    int SetType(uint16_t type);
    std::string GetName() const;
    int SetName(std::string_view name);
    std::string GetFileName() const;
    int SetFileName(std::string_view name);
    std::string GetDate() const;
    int SetDate(std::string_view date);
    uint8_t GetFlag() const { return flag_; }
    int SetFlag(uint8_t flag);
    std::string GetTitle() const;
    int SetTitle(std::string_view title);
    const std::string& GetPublisher() const { return publisher_; }
    // Refuses (1) a publisher that would take the header past 65535 bytes.
    int SetPublisher(std::string_view publisher);
    // Versions as packVersion stores them: tenths in the low byte, the
    // integer part in the high byte.
    uint16_t GetVersion1() const { return version1_; }
    uint16_t GetVersion2() const { return version2_; }
    uint16_t GetVersion3() const { return version3_; }
    int SetVersion1(double version);
    int SetVersion2(double version);
    int SetVersion3(double version);

    uint16_t GetHeaderLength() const { return headerLength_; }
    uint16_t GetStringsLength() const { return stringsLength_; }
    const std::array<uint8_t, 3>& GetKindBytes() const { return kind_; }
    const Digest& GetHeaderDigest() const { return headerDigest_; }
    const Digest& GetContentDigest() const { return contentDigest_; }

    uint32_t GetContentLength() const { return contentLength_; }
    bool HasContent() const { return hasContent_; }
    const std::vector<uint8_t>& GetContent() const { return content_; }
    // Takes the content and its length.
    void SetContent(std::vector<uint8_t> content);
    void FreeContent();

private:
    template <class Sink>
    int writeTo(Sink&& sink);

    uint32_t contentLength_ = 0;
    std::vector<uint8_t> content_;
    bool hasContent_ = false;
    Digest contentDigest_{};
    Digest headerDigest_{};
    uint16_t headerLength_ = TITLE_HEADER_SIZE + 2;
    std::array<uint8_t, 3> kind_{6, 5, 2};
    uint16_t type_ = 0;
    uint16_t version1_ = 0;
    uint16_t version2_ = 0;
    uint16_t version3_ = 0;
    std::array<char, 32> name_{};
    std::array<char, 32> fileName_{};
    std::array<char, 9> date_{}; // eight characters and the ending byte
    uint8_t flag_ = 0;
    uint16_t stringsLength_ = 2;
    std::array<char, 256> title_{};
    std::string publisher_;
};

// Titles in byte order (unsigned), the shorter first on a common prefix.
bool TitleLess(const CQvb& a, const CQvb& b);

// A name taken from a record is used as a file name only when it is bare:
// not empty, no separator or ':', and not "." or "..".
bool isBareFileName(std::string_view name);

} // namespace desktop
