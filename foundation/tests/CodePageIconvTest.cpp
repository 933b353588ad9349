// The real code pages checked against the C library's iconv as an oracle:
// every 1252 byte and every character of 932, 936 and 950, both ways.
#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

using namespace foundation;

namespace {

// UTF-16LE of one character through iconv; false when iconv refuses it.
bool iconvToUtf16(const char* page, const std::string& in, std::u16string& out)
{
    iconv_t cd = iconv_open("UTF-16LE", page);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string buffer(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || srcLeft != 0)
        return false;
    size_t n = buffer.size() - dstLeft;
    out.clear();
    for (size_t i = 0; i + 1 < n; i += 2)
        out.push_back(static_cast<char16_t>(static_cast<uint8_t>(buffer[i]) | static_cast<uint8_t>(buffer[i + 1]) << 8));
    return true;
}

std::u16string ours(const std::string& in, int32_t codePage)
{
    int32_t size = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
    multiByteToWide(bytes, static_cast<int32_t>(in.size()), codePage, nullptr, size);
    std::u16string out(static_cast<size_t>(size / 2), u'\0');
    if (multiByteToWide(bytes, static_cast<int32_t>(in.size()), codePage, out.data(), size))
        return u"<failed>";
    out.resize(static_cast<size_t>(size / 2));
    return out;
}

std::string oursBack(const std::u16string& in, int32_t codePage)
{
    int32_t size = 0;
    wideToMultiByte(in.data(), static_cast<int32_t>(in.size() * 2), codePage, nullptr, size);
    std::string out(static_cast<size_t>(size), '\0');
    if (wideToMultiByte(in.data(), static_cast<int32_t>(in.size() * 2), codePage, reinterpret_cast<uint8_t*>(out.data()),
                        size))
        return "<failed>";
    out.resize(static_cast<size_t>(size));
    return out;
}

} // namespace

TEST(CodePageOracle, Cp1252EveryByte)
{
    // iconv leaves five bytes undefined that Windows maps to the C1 control
    // of the same value; the system keeps them so no byte is ever lost.
    const std::vector<int> refusedByIconv = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    std::vector<int> refused;
    for (int b = 0; b < 256; ++b) {
        std::string in(1, static_cast<char>(b));
        std::u16string expected;
        if (!iconvToUtf16("CP1252", in, expected)) {
            refused.push_back(b);
            expected = std::u16string(1, static_cast<char16_t>(b));
        }
        std::u16string got = ours(in, 1252);
        EXPECT_EQ(got, expected) << std::hex << b;
        EXPECT_EQ(oursBack(got, 1252), in) << std::hex << b;
    }
    EXPECT_EQ(refused, refusedByIconv);
}

TEST(CodePageOracle, DoubleBytePages)
{
    const struct {
        int32_t codePage;
        const char* iconvName;
    } pages[] = {{932, "CP932"}, {936, "CP936"}, {950, "CP950"}};
    for (const auto& page : pages) {
        // One text of every character iconv accepts, single and double bytes,
        // converted in one call each way.
        std::string all;
        std::u16string expected;
        int accepted = 0;
        for (int lead = 0; lead < 256; ++lead) {
            int32_t width = 0;
            uint32_t value = 0;
            uint8_t probe[2] = {static_cast<uint8_t>(lead), 0x40};
            decodeMbcsChar(page.codePage, probe, 2, width, value);
            for (int trail = 0x40; trail < (width == 2 ? 0xFF : 0x41); ++trail) {
                std::string ch = width == 2 ? std::string{char(lead), char(trail)} : std::string(1, char(lead));
                std::u16string u;
                if (!iconvToUtf16(page.iconvName, ch, u))
                    continue;
                all += ch;
                expected += u;
                ++accepted;
            }
        }
        ASSERT_GT(accepted, 7000) << page.codePage;
        EXPECT_EQ(ours(all, page.codePage), expected) << page.codePage;
        std::string back = oursBack(expected, page.codePage);
        std::u16string again = ours(back, page.codePage);
        EXPECT_EQ(again, expected) << page.codePage; // bytes may differ where two encode one character
    }
}

TEST(CodePageOracle, StringConvertMatchesIconv)
{
    String s;
    s.assign("\x82\xA0\x88\x9F" "A", 5, 932);
    ASSERT_TRUE(s.convertToCodePage(CODE_PAGE_UTF16));
    std::u16string expected;
    ASSERT_TRUE(iconvToUtf16("CP932", "\x82\xA0\x88\x9F" "A", expected));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s.data()), s.byteLength() / 2), expected);
}
