// Frames of the window socket: what encodes parses back, and what a peer
// could send that must be refused.
#include "platform/ui/WireFrame.h"

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// The values are chosen so that losses show: a handle wider than 32 bits, a negative lParam, and a
// payload of 3 bytes that ends in a zero. The malformed cases below count on that length of 3.
Frame sampleSend()
{
    Frame f;
    f.kind = FrameKind::Send;
    f.hwnd = 0x123456789AULL;
    f.message = 0x004A;
    f.wParam = 7;
    f.lParam = -3;
    f.timeoutMs = 500;
    f.payloadKind = Payload::CopyData;
    f.dwData = 9;
    f.payload = {'a', 'b', 0};
    return f;
}

// Overwrites four bytes with v, lowest byte first, so 0x01020304 is stored as 04 03 02 01. The
// vector must already reach at + 4, because nothing here grows it.
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(WindowFrame, EveryKindRoundTrips)
{
    Frame find;
    find.kind = FrameKind::Find;
    find.hasTitle = true;
    find.title = "QUILLOX Desktop Manager";
    Frame post;
    post.kind = FrameKind::Post;
    post.hwnd = 1;
    post.message = 0x8001;
    post.lParam = -1;
    Frame show;
    show.kind = FrameKind::Show;
    show.command = 5;
    Frame reply;
    reply.kind = FrameKind::Reply;
    reply.status = 1460;
    reply.value = -42;
    Frame text = sampleSend();
    text.message = 0x000C;
    text.payloadKind = Payload::Text;
    text.payload = {'h', 'i'};
    text.dwData = 0; // only WM_COPYDATA carries it
    for (const Frame& f : {find, post, show, reply, sampleSend(), text}) {
        SCOPED_TRACE(static_cast<int>(f.kind));
        auto bytes = encodeFrame(f);
        // A fresh frame for each kind: a field that the kind does not carry must come back as its
        // default, which is also what f holds.
        Frame back;
        ASSERT_EQ(parseFrame(bytes.data(), bytes.size(), &back), FrameStatus::Ok);
        EXPECT_EQ(back.kind, f.kind);
        EXPECT_EQ(back.hasClass, f.hasClass);
        EXPECT_EQ(back.title, f.title);
        EXPECT_EQ(back.hwnd, f.hwnd);
        EXPECT_EQ(back.message, f.message);
        EXPECT_EQ(back.lParam, f.lParam);
        EXPECT_EQ(back.command, f.command);
        EXPECT_EQ(back.status, f.status);
        EXPECT_EQ(back.value, f.value);
        EXPECT_EQ(back.payloadKind, f.payloadKind);
        EXPECT_EQ(back.payload, f.payload);
        EXPECT_EQ(back.dwData, f.dwData);
    }
}

TEST(WindowFrame, MalformedFramesAreRefused)
{
    const auto good = encodeFrame(sampleSend());
    // Offset of the payload's length field: 41 bytes of fixed fields after the header, being
    // handle 8, message 4, wParam 8, lParam 8, timeout 4, payload kind 1 and dwData 8. Counting
    // back 9 bytes from it gives the payload kind.
    const size_t payloadLength = kFrameHeaderSize + 8 + 4 + 8 + 8 + 4 + 1 + 8;
    // Edits a copy, so each case starts from the good bytes again.
    auto with = [&](auto edit) {
        auto b = good;
        edit(b);
        return b;
    };
    Frame longName;
    longName.kind = FrameKind::Find;
    longName.hasClass = true;
    longName.className = std::string(kMaxNameLength + 1, 'x');
    // The payload length of 3 is moved both ways: 4 would read one byte past the body, 2 would
    // leave one byte unread. Where the body length is cut to 3 the buffer is cut as well, so the
    // frame is complete but too short for its fixed fields, and waiting for more would not help.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        FrameStatus expect;
    } cases[] = {
        {"empty", {}, FrameStatus::NeedMore},
        {"half a header", std::vector<uint8_t>(good.begin(), good.begin() + 6), FrameStatus::NeedMore},
        {"truncated body", std::vector<uint8_t>(good.begin(), good.end() - 1), FrameStatus::NeedMore},
        {"body longer than any frame", with([](auto& b) { putU32(b, 4, kMaxBody + 1); }), FrameStatus::Oversized},
        {"wrong magic", with([](auto& b) { b[0] ^= 1; }), FrameStatus::Malformed},
        {"unknown kind", with([](auto& b) { b[8] = 0x7F; }), FrameStatus::Malformed},
        {"reserved half set", with([](auto& b) { b[10] = 1; }), FrameStatus::Malformed},
        {"trailing byte", with([](auto& b) { b.push_back(0); }), FrameStatus::Malformed},
        {"payload past the body", with([&](auto& b) { putU32(b, payloadLength, 4); }), FrameStatus::Malformed},
        {"payload short of the body", with([&](auto& b) { putU32(b, payloadLength, 2); }), FrameStatus::Malformed},
        {"payload over the limit", with([&](auto& b) { putU32(b, payloadLength, kMaxPayload + 1); }), FrameStatus::Malformed},
        {"unknown payload kind", with([&](auto& b) { b[payloadLength - 9] = 3; }), FrameStatus::Malformed},
        {"body length too small", with([](auto& b) { putU32(b, 4, 3); b.resize(kFrameHeaderSize + 3); }), FrameStatus::Malformed},
        {"class name over the limit", encodeFrame(longName), FrameStatus::Malformed},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame out;
        out.value = 77;
        EXPECT_EQ(parseFrame(c.bytes.data(), c.bytes.size(), &out), c.expect);
        EXPECT_EQ(out.value, 77) << "nothing is written on failure";
    }
}

} // namespace
