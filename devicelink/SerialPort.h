// The CommPort of a COM port through the platform's serial lines.
#pragma once

#include "devicelink/CommPort.h"
#include "devicelink/CqzErr.h"

#include <memory>

namespace platform {
class SerialLine;
}

namespace devicelink {

class SerialPort final : public CommPort {
public:
    SerialPort(int portNumber, int baudRate, int byteSize, int parity, int stopBits);
    ~SerialPort() override;

    void open() override;
    void purge() override;
    void close() override;
    int32_t read(void* buffer, uint32_t count, uint32_t* received) override;
    int32_t readLine(std::string* text) override;
    int32_t writeByte(uint8_t byte, uint32_t* written) override;
    int32_t writeString(const char* text, uint32_t* written) override;
    int32_t writeBuffer(const void* data, uint32_t count, uint32_t* written) override;
    int32_t writeStringWithNul(const char* text, uint32_t* written) override;
    // Read time-out in milliseconds of the link clock (scaled there).
    void setReadTimeout(uint32_t ms) override;
    void recordLastError() override;

    int portNumber() const { return portNumber_; }
    // The name the port is opened by: "//./COM" and the number.
    std::string devicePath() const;
    const CqzErr& lastError() const { return lastError_; }

private:
    [[noreturn]] void fail();
    // The open line; raises ERROR_INVALID_HANDLE's error without one.
    platform::SerialLine& line();

    CqzErr lastError_{"Serial Error", 0};
    int portNumber_;
    int byteSize_;
    int parity_;
    int stopBits_;
    int baudRate_;
    std::unique_ptr<platform::SerialLine> line_;
};

} // namespace devicelink
