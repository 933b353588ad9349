// The frames spoken on a process's window socket. All numbers are
// little-endian: a 12-byte header (magic "IKW1", body length, kind, zero)
// and a body by kind. Frames come from other processes, so the parser
// checks every length against the bytes there and against fixed limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::ui {

enum class FrameKind : uint16_t {
    Find = 1,
    Send = 2,
    Post = 3,
    Show = 4,
    Foreground = 5,
    Info = 6,
    Broadcast = 7,
    Reply = 0x81,
};

// What a sent message carries besides its numbers.
enum class Payload : uint8_t {
    None = 0,
    CopyData = 1, // WM_COPYDATA: dwData and the bytes
    Text = 2,     // WM_SETTEXT: the text, without its NUL
};

inline constexpr size_t kFrameHeaderSize = 12;
inline constexpr uint32_t kFrameMagic = 0x3157'4B49; // "IKW1"
inline constexpr uint32_t kMaxPayload = 16u << 20;    // WM_COPYDATA bytes
inline constexpr uint32_t kMaxBody = kMaxPayload + 64;
inline constexpr uint16_t kMaxNameLength = 1024; // class names and titles
inline constexpr uint32_t kNoTimeout = 0xFFFF'FFFFu;

struct Frame {
    FrameKind kind = FrameKind::Reply;
    // Find
    bool hasClass = false;
    bool hasTitle = false;
    std::string className;
    std::string title;
    // Send, Post, Show, Foreground, Info (Broadcast: message and parameters only)
    uint64_t hwnd = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint32_t timeoutMs = kNoTimeout;
    Payload payloadKind = Payload::None;
    uint64_t dwData = 0;
    std::vector<uint8_t> payload;
    int32_t command = 0;
    // Reply
    uint32_t status = 0; // 0 or a last-error code
    int64_t value = 0;
};

enum class FrameStatus {
    Ok,
    NeedMore,  // fewer bytes than the header announces
    Oversized, // longer than any frame may be
    Malformed, // wrong magic, unknown kind, lengths that do not add up
};

// Checks a header (at least kFrameHeaderSize bytes) and gives the length
// of the body that follows.
FrameStatus checkFrameHeader(const uint8_t* data, size_t size, uint32_t* bodyLength);
// Parses exactly one whole frame; bytes after it make it Malformed.
FrameStatus parseFrame(const uint8_t* data, size_t size, Frame* out);
std::vector<uint8_t> encodeFrame(const Frame& frame);

} // namespace platform::ui
