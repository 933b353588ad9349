// The title record's layout, little-endian throughout:
//   0 header digest, 16 content digest, 32 header length, 34 kind bytes,
//   37 content length, 41 type, 43 version 1, 45 name, 77 file name,
//   109 version 2, 111 version 3, 113 date and its ending byte, 122 flag,
//   123 strings length, 125 zero up to 288, then title NUL publisher NUL.
#include "desktop/TitleRecord.h"

#include "foundation/core/Endian.h"
#include "foundation/palm/PackVersion.h"
#include "platform/system/FileHandle.h"
#include "platform/system/ReplaceWriter.h"

#include <md5.h>

#include <algorithm>
#include <cstring>

namespace desktop {

namespace {

// Each text field ends where the next field starts: 45 + 32 = 77, 77 + 32 = 109, 113 + 9 = 122.
// The array sizes in CQvb must therefore match these offsets. Numbers may sit at odd offsets, such
// as 37, so they are read and written through the byte-wise helpers.
enum : size_t {
    AT_HEADER_DIGEST = 0,
    AT_CONTENT_DIGEST = 16,
    AT_HEADER_LENGTH = 32,
    AT_KIND = 34,
    AT_CONTENT_LENGTH = 37,
    AT_TYPE = 41,
    AT_VERSION1 = 43,
    AT_NAME = 45,
    AT_FILE_NAME = 77,
    AT_VERSION2 = 109,
    AT_VERSION3 = 111,
    AT_DATE = 113,
    AT_FLAG = 122,
    AT_STRINGS_LENGTH = 123,
};

// Both digests are MD5 over pieces of the record.
class Md5 {
public:
    Md5() { MD5Init(&ctx_); }
    void add(const uint8_t* data, size_t n)
    {
        // MD5Update takes a size_t, but stay in modest steps anyway.
        while (n) {
            const size_t step = std::min<size_t>(n, 1u << 20);
            MD5Update(&ctx_, data, step);
            data += step;
            n -= step;
        }
    }
    // MD5Final ends the context, so this is called once, after the last add. How the bytes were
    // split between the add calls does not change the digest.
    Digest finish()
    {
        Digest d;
        MD5Final(d.data(), &ctx_);
        return d;
    }

private:
    MD5_CTX ctx_;
};

template <size_t N>
std::string textOf(const std::array<char, N>& field)
{
    // Read copies the fields as they stand in the file, so one may have no NUL; the search stops
    // at the array's end and the whole field is then the text.
    const char* end = std::find(field.begin(), field.end(), '\0');
    return std::string(field.begin(), end);
}

// Clears the field and copies a text shorter than limit into it; 1 when the
// text is too long.
template <size_t N>
int setField(std::array<char, N>& field, std::string_view text, size_t limit)
{
    // A text of exactly limit characters is accepted. Callers pass at most the array size minus 1,
    // so a NUL always remains: 31 characters fit a 32-byte name, while 32 are refused and the old
    // value stays.
    if (text.size() > limit)
        return 1;
    field.fill('\0');
    std::memcpy(field.data(), text.data(), text.size());
    return 0;
}

// Fewer than n bytes read: the file ended.
bool readExactly(platform::File& file, void* buffer, size_t n)
{
    return file.read(buffer, n) == n;
}

} // namespace

bool isBareFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("/\\:") == std::string_view::npos;
}

CQvb::CQvb()
{
    // In the packed form 1.0 is 0x0100 and 1.1 is 0x0101.
    SetVersion1(1.0);
    SetVersion2(1.0);
    SetVersion3(1.1);
}

CQvb::CQvb(const CQvb& other)
{
    *this = other;
}

CQvb& CQvb::operator=(const CQvb& other)
{
    // Without this return, assigning a record to itself would throw its own content away.
    if (this == &other)
        return *this;
    // The length is copied although the content is not, so a copy still tells how large its
    // content is. Write refuses it with QVB_NO_FILE until SetContent or Read supplies the bytes.
    contentLength_ = other.contentLength_;
    content_.clear();
    content_.shrink_to_fit();
    hasContent_ = false;
    contentDigest_ = other.contentDigest_;
    headerDigest_ = other.headerDigest_;
    headerLength_ = other.headerLength_;
    kind_ = other.kind_;
    type_ = other.type_;
    version1_ = other.version1_;
    version2_ = other.version2_;
    version3_ = other.version3_;
    name_ = other.name_;
    fileName_ = other.fileName_;
    date_ = other.date_;
    flag_ = other.flag_;
    stringsLength_ = other.stringsLength_;
    title_ = other.title_;
    publisher_ = other.publisher_;
    return *this;
}

int CQvb::SetType(uint16_t type)
{
    type_ = type;
    return 0;
}

std::string CQvb::GetName() const
{
    return textOf(name_);
}

int CQvb::SetName(std::string_view name)
{
    return setField(name_, name, name_.size() - 1);
}

std::string CQvb::GetFileName() const
{
    return textOf(fileName_);
}

int CQvb::SetFileName(std::string_view name)
{
    return setField(fileName_, name, fileName_.size() - 1);
}

std::string CQvb::GetDate() const
{
    return textOf(date_);
}

int CQvb::SetDate(std::string_view date)
{
    return setField(date_, date, date_.size() - 1);
}

int CQvb::SetFlag(uint8_t flag)
{
    // Only the setter limits the flag to 0, 1 or 2; Read takes the byte from the file as it is.
    if (flag > 2)
        return 3;
    flag_ = flag;
    return 0;
}

std::string CQvb::GetTitle() const
{
    return textOf(title_);
}

int CQvb::SetTitle(std::string_view title)
{
    // The 2 counts the two ending NULs. The block may hold 65535 - 288 = 65247 bytes, so a title
    // of 254 leaves room for a publisher of 64991. All checks come before the field is touched, so
    // a refused title changes nothing.
    if (title.size() > TITLE_TEXT_MAX || title.size() + publisher_.size() + 2 > TITLE_STRINGS_MAX ||
        title.find('\0') != title.npos)
        return 1;
    setField(title_, title, TITLE_TEXT_MAX);
    UpdateLengths();
    return 0;
}

int CQvb::SetPublisher(std::string_view publisher)
{
    // The strings block ends at the first NUL of each text, so a NUL inside
    // could not be read back as it was written.
    if (publisher.find('\0') != publisher.npos)
        return 1;
    // strlen needs a NUL inside title_; SetTitle and Read both keep to 254 characters in the
    // 256-byte array, so there is one.
    if (std::strlen(title_.data()) + publisher.size() + 2 > TITLE_STRINGS_MAX)
        return 1;
    publisher_.assign(publisher);
    UpdateLengths();
    return 0;
}

int CQvb::SetVersion1(double version)
{
    version1_ = foundation::packedVersion(version);
    return 0;
}

int CQvb::SetVersion2(double version)
{
    version2_ = foundation::packedVersion(version);
    return 0;
}

int CQvb::SetVersion3(double version)
{
    version3_ = foundation::packedVersion(version);
    return 0;
}

void CQvb::UpdateLengths()
{
    // The setters keep the sum within TITLE_STRINGS_MAX.
    stringsLength_ = static_cast<uint16_t>(std::strlen(title_.data()) + publisher_.size() + 2);
    headerLength_ = static_cast<uint16_t>(TITLE_HEADER_SIZE + stringsLength_);
}

void CQvb::SetContent(std::vector<uint8_t> content)
{
    content_ = std::move(content);
    // A content past 32 bits would be cut here; writeTo compares this length with the real size
    // and refuses such a record. The content digest stays the old one until writeTo computes it.
    contentLength_ = static_cast<uint32_t>(content_.size());
    hasContent_ = true;
}

void CQvb::FreeContent()
{
    content_.clear();
    // clear alone would keep the memory. Length and digest remain, and hasContent_ tells a freed
    // content from one that is truly empty.
    content_.shrink_to_fit();
    hasContent_ = false;
}

std::vector<uint8_t> CQvb::BuildHeader()
{
    // The buffer below is sized by headerLength_, so the lengths must match the present texts
    // before anything is copied.
    UpdateLengths();
    std::vector<uint8_t> h(headerLength_, 0);
    std::copy(headerDigest_.begin(), headerDigest_.end(), h.begin() + AT_HEADER_DIGEST);
    std::copy(contentDigest_.begin(), contentDigest_.end(), h.begin() + AT_CONTENT_DIGEST);
    foundation::writeU16LE(&h[AT_HEADER_LENGTH], headerLength_);
    std::copy(kind_.begin(), kind_.end(), h.begin() + AT_KIND);
    foundation::writeU32LE(&h[AT_CONTENT_LENGTH], contentLength_);
    foundation::writeU16LE(&h[AT_TYPE], type_);
    foundation::writeU16LE(&h[AT_VERSION1], version1_);
    std::copy(name_.begin(), name_.end(), h.begin() + AT_NAME);
    std::copy(fileName_.begin(), fileName_.end(), h.begin() + AT_FILE_NAME);
    foundation::writeU16LE(&h[AT_VERSION2], version2_);
    foundation::writeU16LE(&h[AT_VERSION3], version3_);
    std::copy(date_.begin(), date_.end(), h.begin() + AT_DATE);
    h[AT_FLAG] = flag_;
    foundation::writeU16LE(&h[AT_STRINGS_LENGTH], stringsLength_);
    const size_t titleLength = std::strlen(title_.data());
    std::memcpy(&h[TITLE_HEADER_SIZE], title_.data(), titleLength);
    // The NULs after both texts come from the zero-filled buffer. With a title of 4 the publisher
    // starts at 288 + 4 + 1 = 293; the 2 extra bytes keep this address inside the buffer even when
    // the publisher is empty.
    std::memcpy(&h[TITLE_HEADER_SIZE + titleLength + 1], publisher_.data(), publisher_.size());
    Md5 md5;
    // The digest starts at byte 16 and so leaves itself out, but it covers the content digest,
    // which must therefore be up to date by now.
    md5.add(h.data() + AT_CONTENT_DIGEST, h.size() - AT_CONTENT_DIGEST);
    headerDigest_ = md5.finish();
    std::copy(headerDigest_.begin(), headerDigest_.end(), h.begin() + AT_HEADER_DIGEST);
    return h;
}

template <class Sink>
int CQvb::writeTo(Sink&& sink)
{
    if (!hasContent_ || content_.size() != contentLength_)
        return QVB_NO_FILE;
    Md5 md5;
    md5.add(content_.data(), content_.size());
    // The order matters: the header carries this digest and hashes it in turn, so it is computed
    // before BuildHeader runs.
    contentDigest_ = md5.finish();
    const std::vector<uint8_t> header = BuildHeader();
    sink(header.data(), header.size());
    sink(content_.data(), content_.size());
    return QVB_OK;
}

int CQvb::Write(platform::File* file)
{
    if (!file || !file->isOpen())
        return QVB_NO_FILE;
    return writeTo([file](const uint8_t* data, size_t n) { file->write(data, n); });
}

int CQvb::Write(platform::ReplaceWriter* writer)
{
    if (!writer || !writer->isOpen())
        return QVB_NO_FILE;
    // A failed write is remembered by the writer, whose commit then refuses.
    return writeTo([writer](const uint8_t* data, size_t n) { writer->write(data, n); });
}

int CQvb::Read(platform::File* file)
{
    if (!file || !file->isOpen())
        return QVB_BAD_CONTENT;
    uint8_t h[TITLE_HEADER_SIZE];
    // A success leaves the file just behind the content, so repeated calls walk through a bundle
    // of records. A remainder of fewer than 288 bytes counts as the end, not as damage.
    const size_t got = file->read(h, sizeof h);
    if (got < sizeof h)
        return QVB_END_OF_FILE;

    std::copy(h + AT_HEADER_DIGEST, h + AT_HEADER_DIGEST + 16, headerDigest_.begin());
    std::copy(h + AT_CONTENT_DIGEST, h + AT_CONTENT_DIGEST + 16, contentDigest_.begin());
    headerLength_ = foundation::readU16LE(h + AT_HEADER_LENGTH);
    std::copy(h + AT_KIND, h + AT_KIND + 3, kind_.begin());
    if (kind_ != std::array<uint8_t, 3>{6, 5, 2})
        return QVB_BAD_HEADER;
    contentLength_ = foundation::readU32LE(h + AT_CONTENT_LENGTH);
    type_ = foundation::readU16LE(h + AT_TYPE);
    version1_ = foundation::readU16LE(h + AT_VERSION1);
    std::memcpy(name_.data(), h + AT_NAME, name_.size());
    std::memcpy(fileName_.data(), h + AT_FILE_NAME, fileName_.size());
    version2_ = foundation::readU16LE(h + AT_VERSION2);
    version3_ = foundation::readU16LE(h + AT_VERSION3);
    std::memcpy(date_.data(), h + AT_DATE, date_.size());
    flag_ = h[AT_FLAG];
    stringsLength_ = foundation::readU16LE(h + AT_STRINGS_LENGTH);
    // The sum is made in 32 bits so that it cannot wrap: 65300 + 288 is 65588 and matches no
    // 16-bit length, whereas in 16 bits it would pass as 52. This also bounds the strings buffer
    // to 65247 bytes.
    if (headerLength_ != TITLE_HEADER_SIZE + uint32_t(stringsLength_))
        return QVB_BAD_HEADER;
    // The file name names a file in the store: a path in it would lead
    // elsewhere.
    const std::string fileName = GetFileName();
    if (!fileName.empty() && !isBareFileName(fileName))
        return QVB_BAD_HEADER;

    std::vector<uint8_t> strings(stringsLength_);
    if (!readExactly(*file, strings.data(), strings.size()))
        return QVB_BAD_HEADER;
    const auto titleEnd = std::find(strings.begin(), strings.end(), uint8_t(0));
    // The title must leave room for its NUL in title_. A strings length of 0 also ends here, since
    // no NUL is found.
    if (titleEnd == strings.end() || size_t(titleEnd - strings.begin()) > TITLE_TEXT_MAX)
        return QVB_BAD_HEADER;
    const auto publisherEnd = std::find(titleEnd + 1, strings.end(), uint8_t(0));
    if (publisherEnd == strings.end())
        return QVB_BAD_HEADER;
    title_.fill('\0');
    std::copy(strings.begin(), titleEnd, title_.begin());
    publisher_.assign(titleEnd + 1, publisherEnd);

    // The bytes as read are hashed, not a rebuilt header: BuildHeader writes zeros from 125 to 287
    // and drops anything after the publisher's NUL, so its digest could differ.
    Md5 header;
    header.add(h + AT_CONTENT_DIGEST, sizeof h - AT_CONTENT_DIGEST);
    header.add(strings.data(), strings.size());
    if (header.finish() != headerDigest_)
        return QVB_BAD_HEADER;

    // A length beyond what the file still holds is refused before anything
    // is allocated for it.
    FreeContent();
    const int64_t size = file->size(), at = file->position();
    // With a size of 1000 and a position of 300, 700 bytes are left, and a content length of 701
    // is refused.
    if (size < 0 || at < 0 || uint64_t(size - at) < contentLength_)
        return QVB_BAD_CONTENT;
    std::vector<uint8_t> content(contentLength_);
    if (!readExactly(*file, content.data(), content.size()))
        return QVB_BAD_CONTENT;
    Md5 body;
    body.add(content.data(), content.size());
    if (body.finish() != contentDigest_)
        return QVB_BAD_CONTENT;
    // The content is taken over only after its digest matched, so a failed Read leaves HasContent
    // false once the old content has been freed.
    content_ = std::move(content);
    hasContent_ = true;
    return QVB_OK;
}

bool TitleLess(const CQvb& a, const CQvb& b)
{
    const std::string ta = a.GetTitle(), tb = b.GetTitle();
    const size_t common = std::min(ta.size(), tb.size());
    const int order = std::memcmp(ta.data(), tb.data(), common); // memcmp compares unsigned bytes
    // "Em" comes before "Emma": the 2 common bytes are equal and 2 < 4. Equal titles give false
    // both ways, as sorting requires.
    return order < 0 || (order == 0 && ta.size() < tb.size());
}

} // namespace desktop
