// The port the protocol talks through. Every operation but the queries
// raises CqzErr on failure; null arguments answer E_FAIL instead.
#pragma once

#include <cstdint>
#include <string>

namespace devicelink {

class CommPort {
public:
    virtual ~CommPort() = default;
    virtual void open() = 0;
    virtual void purge() = 0;
    virtual void close() = 0;
    virtual int32_t read(void* buffer, uint32_t count, uint32_t* received) = 0;
    virtual int32_t readLine(std::string* text) = 0;
    virtual int32_t writeByte(uint8_t byte, uint32_t* written) = 0;
    virtual int32_t writeString(const char* text, uint32_t* written) = 0;
    virtual int32_t writeBuffer(const void* data, uint32_t count, uint32_t* written) = 0;
    virtual int32_t writeStringWithNul(const char* text, uint32_t* written) = 0;
    virtual void setReadTimeout(uint32_t ms) = 0;
    virtual void recordLastError() = 0;

    bool isOpen() const { return open_; }

protected:
    void markOpen() { open_ = true; }
    void markClosed() { open_ = false; }

private:
    bool open_ = false;
};

} // namespace devicelink
