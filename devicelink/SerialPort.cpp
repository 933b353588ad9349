/*
 * Drives one COM port through the platform's serial line and turns its failures into CqzErr
 * exceptions. open must come first: line() hands the open line to the other calls and raises an
 * invalid handle error when there is none. A failing platform call goes through fail, which stores
 * the last system error in lastError_ and throws it, while a null argument only returns E_FAIL.
 */
#include "devicelink/SerialPort.h"

#include "devicelink/LinkClock.h"
#include "platform/system/LastError.h"
#include "platform/io/Serial.h"

#include <algorithm>
#include <cstring>

namespace devicelink {

SerialPort::SerialPort(int portNumber, int baudRate, int byteSize, int parity, int stopBits)
    : portNumber_(portNumber), byteSize_(byteSize), parity_(parity), stopBits_(stopBits), baudRate_(baudRate)
{
}

SerialPort::~SerialPort() = default; // the line closes with its object

std::string SerialPort::devicePath() const
{
    return "//./COM" + std::to_string(portNumber_);
}

void SerialPort::recordLastError()
{
    // Read before anything else, since a later system call could overwrite it.
    uint32_t error = platform::getLastError();
    lastError_ = CqzErr(platform::systemMessageText(error), hresultFromWin32(error));
}

void SerialPort::fail()
{
    recordLastError();
    throw lastError_;
}

platform::SerialLine& SerialPort::line()
{
    if (!line_) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        fail();
    }
    return *line_;
}

void SerialPort::open()
{
    if (isOpen())
        return;
    line_ = platform::SerialLine::open(devicePath());
    if (!line_)
        fail();
    // Marked open before the settings are made, so that a caller who catches a failure below still
    // sees an open port and can close it.
    markOpen();
    platform::SerialState state;
    if (!line_->getState(&state))
        fail();
    state.baudRate = static_cast<uint32_t>(baudRate_);
    state.byteSize = static_cast<uint8_t>(byteSize_);
    state.parity = static_cast<uint8_t>(parity_);
    state.stopBits = static_cast<uint8_t>(stopBits_);
    state.dtr = false;
    state.rts = false;
    if (!line_->setState(state))
        fail();
    setReadTimeout(3000);
}

void SerialPort::purge()
{
    if (!line().purge(platform::PURGE_TXABORT | platform::PURGE_RXABORT | platform::PURGE_TXCLEAR
            | platform::PURGE_RXCLEAR))
        fail();
}

void SerialPort::close()
{
    if (!isOpen())
        return;
    bool closed = line_->close();
    // The object counts as closed even when the platform's close failed; the error is raised only
    // after that.
    line_.reset();
    markClosed();
    if (!closed)
        fail();
}

void SerialPort::setReadTimeout(uint32_t ms)
{
    platform::SerialTimeouts t;
    // With these two at their maximum, a read returns at once with whatever has arrived and waits
    // up to the constant only for a first byte. It may therefore bring fewer bytes than asked for.
    t.readInterval = platform::SERIAL_MAXDWORD;
    t.readTotalMultiplier = platform::SERIAL_MAXDWORD;
    // A constant of 0 would mean no limit at all, never a quick read.
    t.readTotalConstant = std::max<uint32_t>(1, scaledMs(ms));
    if (!line().setTimeouts(t))
        fail();
}

int32_t SerialPort::read(void* buffer, uint32_t count, uint32_t* received)
{
    if (!buffer || !received)
        return E_FAIL;
    *received = 0;
    if (!line().read(buffer, count, received))
        fail();
    return 0;
}

int32_t SerialPort::readLine(std::string* text)
{
    if (!text)
        return E_FAIL;
    for (;;) {
        uint8_t byte = 0;
        uint32_t got = 0;
        read(&byte, 1, &got);
        // No byte within the time-out is an error here, unlike in read, where it is a normal
        // result with a count of 0.
        if (got == 0) {
            platform::setLastError(platform::WAIT_TIMEOUT_ERROR);
            fail();
        }
        // Appends to what text already holds, and the closing NUL or carriage return is kept as
        // well.
        text->push_back(static_cast<char>(byte));
        if (byte == 0 || byte == 13)
            return 0;
    }
}

int32_t SerialPort::writeBuffer(const void* data, uint32_t count, uint32_t* written)
{
    if (!data || !written)
        return E_FAIL;
    *written = 0;
    if (!line().write(data, count, written))
        fail();
    return 0;
}

int32_t SerialPort::writeByte(uint8_t byte, uint32_t* written)
{
    return writeBuffer(&byte, 1, written);
}

int32_t SerialPort::writeString(const char* text, uint32_t* written)
{
    if (!text)
        return E_FAIL;
    return writeBuffer(text, static_cast<uint32_t>(std::strlen(text)), written);
}

int32_t SerialPort::writeStringWithNul(const char* text, uint32_t* written)
{
    if (!text)
        return E_FAIL;
    return writeBuffer(text, static_cast<uint32_t>(std::strlen(text) + 1), written);
}

} // namespace devicelink
