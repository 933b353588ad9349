// Writing a title to the card and erasing it, against the simulated device.
#include "support/LinkFixture.h"

#include "devicelink/LinkClock.h"

#include <algorithm>
#include <atomic>

namespace kx7test {
namespace {

using namespace devicelink;

// Runs downloads and erases against the simulated device, then compares the codes posted to the
// caller, the blocks reported and the events the device saw. A download case writes a patterned
// file, starts the download and waits for idle before it reads a result, since the work goes on
// after the call has returned. The script of a case decides how the device answers each command,
// and the expected events follow from it. The abort tests instead place a call inside a running
// download: one before the first block is acknowledged, the other in a pause of the verify.
std::string patternOf(size_t n)
{
    std::string s(n, '\0');
    // The factor 31 is odd, so 256 bytes in a row all differ: byte 0 is 7, byte 1 is 38, byte 128
    // is 135. Data sent from a start that is off by the 128 header bytes therefore does not
    // compare equal.
    for (size_t i = 0; i < n; ++i)
        s[i] = char(i * 31 + 7);
    return s;
}

struct DownloadCase {
    // Becomes the end of the test's name, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char* name;
    // Type 1 is an image whose first 128 bytes go last, under WS; type 3 is sent whole by WA from
    // the address; type 2 is refused after SB.
    int appType;
    // Gives both the size of the file written and the length handed to download, so the two agree
    // in each case.
    uint32_t length;
    uint32_t address;
    std::string script;
    std::vector<int> notify;
    // One entry per block begun, counted from 0, and a further 0 once the last block is taken.
    // That 0 is there even when the header or the verify then fails, and a download that stops
    // before its first block still gives one 0.
    std::vector<int> progress;
    std::vector<std::string> events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DownloadCase; without it a failure would print the raw bytes of the case.
void PrintTo(const DownloadCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadTest : public LinkTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, SendsWhatTheCaseExpects)
{
    const DownloadCase& c = GetParam();
    connectDevice(c.script);
    std::string rom = root_ / "title.bin";
    std::string content = patternOf(c.length);
    ASSERT_TRUE(platformtest::writeText(rom, content));
    // A return of 1 says only that the download was started: the failing cases get it too and
    // learn the outcome through notify_.
    ASSERT_EQ(download(rom.c_str(), c.length, c.address, notify_, progress_, status_, c.appType), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), c.notify);
    EXPECT_EQ(progressBlocks(), c.progress);
    EXPECT_EQ(device_->operationEvents(), c.events);
    // Only runs without scripted replies are compared byte for byte; a case such as
    // EraseNakThenAck succeeds too but ends with the checks above.
    if (c.notify == std::vector<int>{LINK_DOWNLOAD_DONE} && c.script.empty()) {
        std::string sent;
        for (auto& b : device_->blocks())
            sent.append(b.begin(), b.end());
        // The header of a type 1 image does not travel in the blocks, so they start at file offset
        // 128: the 256-byte image gives one block with bytes 128 to 255.
        EXPECT_EQ(sent, content.substr(c.appType == 1 ? 128 : 0));
        // Each send of EA and WA shows its text again.
        auto texts = statusTexts();
        // Only neighbouring repeats are dropped, so a text that comes back later, or out of order,
        // still fails the comparison.
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{"Connecting to KX7...", "Erasing App....",
                                     "Sending Write Command...", "Writing App..."}));
    }
}

// Each line is used up by one send, so after four NAKs the fifth send of the block gets the normal
// ACK.
const std::string NAK4 = "reply BLOCK nak\nreply BLOCK nak\nreply BLOCK nak\nreply BLOCK nak\n";

// WA shows address and length in hex. Blocks end at multiples of 16384 of the device address: data
// at 0x4100 (16640) has 16128 bytes up to 0x8000, then 16384, then the last 7488 of 40000. An
// image starts at 0x80, so 16684 bytes less the header are 16556 (0040AC), sent as 16256 and 300.
// A NAK to EA, a block or the header brings another send, with at most five sends for a block and
// six for a header; a NAK to WS or TV ends the download.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadTest,
    ::testing::Values(
        DownloadCase{"ImageTooShortForItsHeader", 1, 255, 0, "", {LINK_DOWNLOAD_FAILED}, {0}, {"SB", "SE"}},
        DownloadCase{"ImageWithHeader", 1, 256, 0, "", {LINK_DOWNLOAD_DONE}, {0, 0},
            {"SB", "EA", "WA 000080 000080", "BLOCK 128 sum-ok", "WS 000000 000080", "HEADER 128 sum-ok", "TV",
                "SE"}},
        DownloadCase{"ImageFirstBlockLeavesRoomForTheHeader", 1, 16384 + 300, 0, "", {LINK_DOWNLOAD_DONE},
            {0, 1, 0},
            {"SB", "EA", "WA 000080 0040AC", "BLOCK 16256 sum-ok", "BLOCK 300 sum-ok", "WS 000000 000080",
                "HEADER 128 sum-ok", "TV", "SE"}},
        DownloadCase{"DataAtAnUnalignedAddress", 3, 40000, 0x4100, "", {LINK_DOWNLOAD_DONE}, {0, 1, 2, 0},
            {"SB", "EA", "WA 004100 009C40", "BLOCK 16128 sum-ok", "BLOCK 16384 sum-ok", "BLOCK 7488 sum-ok", "TV",
                "SE"}},
        DownloadCase{"UnsupportedAppType", 2, 300, 0, "", {LINK_DOWNLOAD_FAILED}, {0}, {"SB", "SE"}},
        DownloadCase{"CancelAfterErase", 3, 300, 0, "reply EA can\n", {LINK_DOWNLOAD_FAILED}, {0},
            {"SB", "EA", "SE"}},
        DownloadCase{"CancelAfterWriteCommand", 3, 300, 0, "reply WA can\n", {LINK_DOWNLOAD_FAILED}, {0},
            {"SB", "EA", "WA 000000 00012C", "SE"}},
        DownloadCase{"CancelAfterBlock", 3, 300, 0, "reply BLOCK can\n", {LINK_DOWNLOAD_FAILED}, {0},
            {"SB", "EA", "WA 000000 00012C", "BLOCK 300 sum-ok", "SE"}},
        DownloadCase{"OtherByteAfterErase", 3, 300, 0, "reply EA 41\n", {LINK_DOWNLOAD_FAILED}, {0},
            {"SB", "EA", "SE"}},
        DownloadCase{"EraseNakThenAck", 3, 300, 0, "reply EA nak\n", {LINK_DOWNLOAD_DONE}, {0, 0},
            {"SB", "EA", "EA", "WA 000000 00012C", "BLOCK 300 sum-ok", "TV", "SE"}},
        DownloadCase{"BlockNakFiveTimes", 3, 300, 0, NAK4 + "reply BLOCK nak\n", {LINK_DOWNLOAD_FAILED},
            {0},
            {"SB", "EA", "WA 000000 00012C", "BLOCK 300 sum-ok", "BLOCK 300 sum-ok", "BLOCK 300 sum-ok",
                "BLOCK 300 sum-ok", "BLOCK 300 sum-ok", "SE"}},
        DownloadCase{"BlockAckOnTheFifthSend", 3, 300, 0, NAK4, {LINK_DOWNLOAD_DONE}, {0, 0},
            {"SB", "EA", "WA 000000 00012C", "BLOCK 300 sum-ok", "BLOCK 300 sum-ok", "BLOCK 300 sum-ok",
                "BLOCK 300 sum-ok", "BLOCK 300 sum-ok", "TV", "SE"}},
        DownloadCase{"HeaderRefused", 1, 256, 0, "reply WS nak\n", {LINK_DOWNLOAD_FAILED}, {0, 0},
            {"SB", "EA", "WA 000080 000080", "BLOCK 128 sum-ok", "WS 000000 000080", "SE"}},
        DownloadCase{"HeaderNakSixTimes", 1, 256, 0,
            "reply HEADER nak\nreply HEADER nak\nreply HEADER nak\nreply HEADER nak\nreply HEADER nak\n"
            "reply HEADER nak\n",
            {LINK_DOWNLOAD_FAILED}, {0, 0},
            {"SB", "EA", "WA 000080 000080", "BLOCK 128 sum-ok", "WS 000000 000080", "HEADER 128 sum-ok",
                "HEADER 128 sum-ok", "HEADER 128 sum-ok", "HEADER 128 sum-ok", "HEADER 128 sum-ok",
                "HEADER 128 sum-ok", "SE"}},
        DownloadCase{"VerifyRefused", 3, 300, 0, "reply TV nak\n", {LINK_DOWNLOAD_FAILED}, {0, 0},
            {"SB", "EA", "WA 000000 00012C", "BLOCK 300 sum-ok", "TV", "SE"}}),
    [](const auto& info) { return std::string(info.param.name); });

class AbortTest : public LinkTest {};

// The abort is looked at after each acknowledged block: asked for before
// the first block, it ends the download after that block has been taken,
// even when the block needed a second send. The device is left waiting for
// the next block until it gives up on it.
TEST_F(AbortTest, TakesEffectAfterTheNextAcknowledgedBlock)
{
    connectDevice("reply BLOCK nak\n");
    std::string rom = root_ / "title.bin";
    // From address 0 these are blocks of 16384, 16384 and 7232 bytes, so two are still due when
    // the abort takes effect after the first.
    ASSERT_TRUE(platformtest::writeText(rom, patternOf(40000)));
    EXPECT_EQ(abortDownload(), 0); // nothing runs
    ASSERT_EQ(download(rom.c_str(), 40000, 0, notify_, progress_, status_, 3), 1);
    // Nothing that waits may come between the start and this call: the expected events need the
    // abort pending before the first block is acknowledged.
    EXPECT_EQ(abortDownload(), 1);
    EXPECT_EQ(abortDownload(), 0); // pending already
    waitIdle();
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_DOWNLOAD_FAILED}));
    EXPECT_EQ(progressBlocks(), (std::vector<int>{0, 0}));
    EXPECT_EQ(device_->operationEvents(),
        (std::vector<std::string>{"SB", "EA", "WA 000000 009C40", "BLOCK 16384 sum-ok", "BLOCK 16384 sum-ok",
            "TIMEOUT 0", "SE", "SE"}));
    EXPECT_EQ(abortDownload(), 0);
}

// Once every block is taken the download goes on to its verify: an abort
// asked for while the PC waits for the verify's answer is refused, and the
// download ends as the device answers (here: not at all, so it fails).
TEST_F(AbortTest, IsRefusedDuringTheFinalVerify)
{
    connectDevice("reply TV none\n");
    std::string rom = root_ / "title.bin";
    ASSERT_TRUE(platformtest::writeText(rom, patternOf(300)));
    // Starts at -1, which abortDownload does not answer here, so a verify that was never caught
    // cannot pass for a refusal (0).
    std::atomic<int> answer{-1};
    devicelink::setPauseObserver([&](uint32_t ms) {
        // The waits for an answer pause 1000 ms; the one after the verify
        // command is the first after the device has seen it.
        if (ms == 1000 && answer.load() == -1 && device_->waitForEvent("TV", 1, 0))
            answer.store(abortDownload());
    });
    ASSERT_EQ(download(rom.c_str(), 300, 0, notify_, progress_, status_, 3), 1);
    waitIdle();
    // The observer holds references to locals of this test, so it is removed before they go, and
    // only after waitIdle has seen the download end.
    devicelink::setPauseObserver({});
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(notifyCodes(), (std::vector<int>{LINK_DOWNLOAD_FAILED}));
    EXPECT_EQ(device_->operationEvents(),
        (std::vector<std::string>{"SB", "EA", "WA 000000 00012C", "BLOCK 300 sum-ok", "TV", "SE"}));
}

struct EraseCase {
    const char* name;
    const char* script;
    int code;
    std::vector<std::string> events;
};

void PrintTo(const EraseCase& c, std::ostream* os)
{
    *os << c.name;
}

class EraseTest : public LinkTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseTest, AnswersTheReply)
{
    connectDevice(GetParam().script);
    ASSERT_EQ(eraseApp(notify_, status_), 1);
    waitIdle();
    EXPECT_EQ(notifyCodes(), std::vector<int>{GetParam().code});
    EXPECT_EQ(device_->operationEvents(), GetParam().events);
    // The erase text is expected once even for NakThenAck, where EA goes out twice; a download
    // shows it again with each send.
    EXPECT_EQ(statusTexts(), (std::vector<std::string>{"Connecting To KX7...", "Erasing App....", ""}));
}

// Only a NAK makes EA go out again. Silence and a cancel fail after one send, and so does a reply
// of two bytes, even though its first byte alone would be the ACK.
INSTANTIATE_TEST_SUITE_P(Cases, EraseTest,
    ::testing::Values(EraseCase{"Ack", "", LINK_ERASE_DONE, {"SB", "EA", "SE"}},
        EraseCase{"TwoByteReply", "reply EA 06,06\n", LINK_ERASE_FAILED, {"SB", "EA", "SE"}},
        EraseCase{"Cancel", "reply EA can\n", LINK_ERASE_FAILED, {"SB", "EA", "SE"}},
        EraseCase{"NakThenAck", "reply EA nak\n", LINK_ERASE_DONE, {"SB", "EA", "EA", "SE"}},
        EraseCase{"Silence", "reply EA none\n", LINK_ERASE_FAILED, {"SB", "EA", "SE"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kx7test
