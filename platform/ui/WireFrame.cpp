// Encoding and bounds-checked decoding of window-socket frames.
#include "platform/ui/WireFrame.h"

#include <cstring>

namespace platform::ui {

namespace {

// Little-endian reads that stop at the end of the body instead of past it.
class Reader {
public:
    // Keeps only the pointer and the length, so the bytes must outlive the reader. The position
    // starts at 0 and moves only after a length check, so at_ never exceeds n_.
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool u8(uint8_t* v) { return take(v, 1); }
    bool u16(uint16_t* v) { return le(v); }
    bool u32(uint32_t* v) { return le(v); }
    bool u64(uint64_t* v) { return le(v); }
    // Signed values are read as unsigned and then cast, which keeps the bit pattern: FF FF FF FF
    // gives -1.
    bool i32(int32_t* v)
    {
        uint32_t u;
        if (!le(&u))
            return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool i64(int64_t* v)
    {
        uint64_t u;
        if (!le(&u))
            return false;
        *v = static_cast<int64_t>(u);
        return true;
    }
    bool bytes(size_t count, std::string* s)
    {
        // Because at_ never exceeds n_, the subtraction cannot wrap, while at_ + count could
        // overflow. With n_ 10 and at_ 6, a count of 4 passes and 5 is refused with the position
        // unmoved.
        if (count > n_ - at_)
            return false;
        s->assign(reinterpret_cast<const char*>(p_ + at_), count);
        at_ += count;
        return true;
    }
    bool bytes(size_t count, std::vector<uint8_t>* v)
    {
        if (count > n_ - at_)
            return false;
        v->assign(p_ + at_, p_ + at_ + count);
        at_ += count;
        return true;
    }
    // Lets parseFrame insist that the fields used up the whole body, not just that they fitted in
    // it.
    bool done() const { return at_ == n_; }

private:
    // Builds the number from single bytes, so neither the host's byte order nor the alignment of
    // p_ matters. A failed read leaves both *v and the position as they were.
    template <typename T> bool le(T* v)
    {
        if (sizeof(T) > n_ - at_)
            return false;
        T out = 0;
        // Each byte is widened to T before the shift, since an int could not be shifted by the 56
        // bits the last byte of a uint64_t needs. Bytes 49 4B read as uint16_t give 0x4B49.
        for (size_t i = 0; i < sizeof(T); ++i)
            out |= static_cast<T>(static_cast<T>(p_[at_ + i]) << (8 * i));
        at_ += sizeof(T);
        *v = out;
        return true;
    }
    bool take(uint8_t* v, size_t)
    {
        if (at_ >= n_)
            return false;
        *v = p_[at_++];
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

// The mirror of Reader: it appends to a growing vector, low byte first, and applies none of the
// frame limits itself.
class Writer {
public:
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) { le(v); }
    void u32(uint32_t v) { le(v); }
    void u64(uint64_t v) { le(v); }
    void bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    std::vector<uint8_t> out;

private:
    template <typename T> void le(T v)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

// Reads the fields in the order encodeFrame writes them, and the chained tests stop at the first
// one that fails. After a failure the frame may be half filled, and fields foreign to the kind
// keep their defaults.
bool parseBody(FrameKind kind, Reader& r, Frame* f)
{
    f->kind = kind;
    switch (kind) {
    case FrameKind::Find: {
        uint8_t hasClass, hasTitle;
        uint16_t classLen, titleLen;
        if (!r.u8(&hasClass) || !r.u8(&hasTitle) || hasClass > 1 || hasTitle > 1 || !r.u16(&classLen)
            || !r.u16(&titleLen) || classLen > kMaxNameLength || titleLen > kMaxNameLength)
            return false;
        // A missing name must have length 0. A present name may also have length 0, so the flags
        // are what tell an empty title from no title.
        if ((!hasClass && classLen) || (!hasTitle && titleLen))
            return false;
        f->hasClass = hasClass;
        f->hasTitle = hasTitle;
        return r.bytes(classLen, &f->className) && r.bytes(titleLen, &f->title);
    }
    case FrameKind::Send: {
        uint8_t payloadKind;
        if (!r.u64(&f->hwnd) || !r.u32(&f->message) || !r.u64(&f->wParam) || !r.i64(&f->lParam)
            || !r.u32(&f->timeoutMs) || !r.u8(&payloadKind))
            return false;
        // Checked before the cast, so a byte of 3 or more never becomes a Payload value.
        if (payloadKind > static_cast<uint8_t>(Payload::Text))
            return false;
        f->payloadKind = static_cast<Payload>(payloadKind);
        // Without a payload the body ends here, after 8+4+8+8+4+1 = 33 bytes. CopyData adds 8 for
        // dwData and 4 for the length, 45 in all, which fits in the 64 bytes kMaxBody allows
        // beyond the payload.
        if (f->payloadKind == Payload::None)
            return true;
        if (f->payloadKind == Payload::CopyData && !r.u64(&f->dwData))
            return false;
        uint32_t len;
        if (!r.u32(&len) || len > kMaxPayload)
            return false;
        return r.bytes(len, &f->payload);
    }
    case FrameKind::Post:
        return r.u64(&f->hwnd) && r.u32(&f->message) && r.u64(&f->wParam) && r.i64(&f->lParam);
    case FrameKind::Broadcast:
        return r.u32(&f->message) && r.u64(&f->wParam) && r.i64(&f->lParam);
    case FrameKind::Show:
        return r.u64(&f->hwnd) && r.i32(&f->command);
    case FrameKind::Foreground:
    case FrameKind::Info:
        return r.u64(&f->hwnd);
    case FrameKind::Reply:
        return r.u32(&f->status) && r.i64(&f->value);
    }
    return false;
}

} // namespace

// Looks at the first 12 bytes only, so a caller can learn the body length before the body has
// arrived. The length is written only when the result is Ok.
FrameStatus checkFrameHeader(const uint8_t* data, size_t size, uint32_t* bodyLength)
{
    if (size < kFrameHeaderSize)
        return FrameStatus::NeedMore;
    Reader r(data, kFrameHeaderSize);
    uint32_t magic, length;
    uint16_t kind, zero;
    // The results need no test: 4+4+2+2 is exactly the 12 bytes the size check has just assured.
    r.u32(&magic);
    r.u32(&length);
    r.u16(&kind);
    r.u16(&zero);
    if (magic != kFrameMagic || zero != 0)
        return FrameStatus::Malformed;
    // FrameKind has a fixed underlying type, so casting any 16-bit number is well defined and
    // unknown kinds can be sorted out here.
    switch (static_cast<FrameKind>(kind)) {
    case FrameKind::Find: case FrameKind::Send: case FrameKind::Post: case FrameKind::Show:
    case FrameKind::Foreground: case FrameKind::Info: case FrameKind::Broadcast: case FrameKind::Reply:
        break;
    default:
        return FrameStatus::Malformed;
    }
    if (length > kMaxBody)
        return FrameStatus::Oversized;
    *bodyLength = length;
    return FrameStatus::Ok;
}

// Header first, then the size, then the body. *out is assigned only after everything has passed,
// so a failed parse leaves the caller's frame untouched.
FrameStatus parseFrame(const uint8_t* data, size_t size, Frame* out)
{
    uint32_t length = 0;
    FrameStatus s = checkFrameHeader(data, size, &length);
    if (s != FrameStatus::Ok)
        return s;
    // The header check has assured at least 12 bytes, so the subtraction cannot wrap. For a length
    // of 8, a size of 19 needs more, 20 fits and 21 is Malformed.
    if (size - kFrameHeaderSize < length)
        return FrameStatus::NeedMore;
    if (size - kFrameHeaderSize > length)
        return FrameStatus::Malformed;
    // The kind sits at offset 8, behind the magic and the length, and has already been checked
    // against the known kinds.
    uint16_t kind = static_cast<uint16_t>(data[8] | (data[9] << 8));
    Reader r(data + kFrameHeaderSize, length);
    Frame f;
    if (!parseBody(static_cast<FrameKind>(kind), r, &f) || !r.done())
        return FrameStatus::Malformed;
    *out = std::move(f);
    return FrameStatus::Ok;
}

// Writes what parseBody reads, field for field, so the two must change together. The limits on
// names and payload are tested only when parsing; callers have to keep within them.
std::vector<uint8_t> encodeFrame(const Frame& f)
{
    Writer b;
    switch (f.kind) {
    case FrameKind::Find:
        b.u8(f.hasClass);
        b.u8(f.hasTitle);
        // A name whose flag is off is sent with length 0 even if the string holds text, because
        // parseBody refuses a length without its flag.
        b.u16(static_cast<uint16_t>(f.hasClass ? f.className.size() : 0));
        b.u16(static_cast<uint16_t>(f.hasTitle ? f.title.size() : 0));
        if (f.hasClass)
            b.bytes(f.className.data(), f.className.size());
        if (f.hasTitle)
            b.bytes(f.title.data(), f.title.size());
        break;
    case FrameKind::Send:
        b.u64(f.hwnd);
        b.u32(f.message);
        b.u64(f.wParam);
        b.u64(static_cast<uint64_t>(f.lParam));
        b.u32(f.timeoutMs);
        b.u8(static_cast<uint8_t>(f.payloadKind));
        if (f.payloadKind == Payload::CopyData)
            b.u64(f.dwData);
        // With None neither a length nor bytes are written, even if the payload vector is not
        // empty.
        if (f.payloadKind != Payload::None) {
            b.u32(static_cast<uint32_t>(f.payload.size()));
            b.bytes(f.payload.data(), f.payload.size());
        }
        break;
    case FrameKind::Post:
        b.u64(f.hwnd);
        b.u32(f.message);
        b.u64(f.wParam);
        b.u64(static_cast<uint64_t>(f.lParam));
        break;
    case FrameKind::Broadcast:
        b.u32(f.message);
        b.u64(f.wParam);
        b.u64(static_cast<uint64_t>(f.lParam));
        break;
    case FrameKind::Show:
        b.u64(f.hwnd);
        b.u32(static_cast<uint32_t>(f.command));
        break;
    case FrameKind::Foreground:
    case FrameKind::Info:
        b.u64(f.hwnd);
        break;
    case FrameKind::Reply:
        b.u32(f.status);
        b.u64(static_cast<uint64_t>(f.value));
        break;
    }
    // The header gets its own writer because the body length is known only once the body is
    // complete.
    Writer h;
    h.u32(kFrameMagic);
    h.u32(static_cast<uint32_t>(b.out.size()));
    h.u16(static_cast<uint16_t>(f.kind));
    h.u16(0);
    h.out.insert(h.out.end(), b.out.begin(), b.out.end());
    return h.out;
}

} // namespace platform::ui
