// The device link library's exception: a message text and a 32-bit code,
// the HRESULT of the system error behind it or 0 for the protocol's own.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace devicelink {

class CqzErr : public std::logic_error {
public:
    explicit CqzErr(const std::string& text, uint32_t code = 0) : std::logic_error(text), code_(code) {}
    uint32_t code() const { return code_; }

private:
    uint32_t code_;
};

// HRESULT_FROM_WIN32: 0 stays 0.
constexpr uint32_t hresultFromWin32(uint32_t error)
{
    return error == 0 ? 0u : (0x80070000u | (error & 0xFFFFu));
}

constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);

} // namespace devicelink
