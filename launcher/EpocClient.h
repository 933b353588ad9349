// Copying a book to an EPOC handheld through its connectivity server,
// created in-process: connect, read the reader's settings on the device and
// hand its name over, find or make the "Library" folder, copy with progress
// and cancel. The server answers each request with a notification to our
// sink; the client waits for it while it dispatches window messages.
#pragma once

#include "foundation/core/ErrorState.h"
#include "foundation/text/String.h"
#include "platform/io/EpocServer.h"
#include "platform/kernel/Handle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace launcher {

class DialogThread;
class NotificationSink;

class EpocClient {
public:
    // The Nokia server (UTF-16 records) or the Psion server (ANSI).
    explicit EpocClient(bool nokia);
    ~EpocClient();
    EpocClient(const EpocClient&) = delete;
    EpocClient& operator=(const EpocClient&) = delete;

    // The whole transfer; true when the book was copied. The dialog may be
    // null: the client's own progress dialog is shown then.
    bool transfer(const foundation::String& bookPath, DialogThread* dialog);

    // The next notification's number within the time, dispatching window
    // messages meanwhile (each message restarts the full time); 0 when none
    // came. ok tells whether its status was success.
    uint32_t waitNotification(uint32_t timeoutMs, bool* ok);

    // Warning 48 after a cancel.
    const foundation::ErrorState& errors() const { return errors_; }

private:
    bool connectOnce();
    void disconnect();
    bool connect();
    bool awaitAny(uint32_t timeoutMs);
    bool awaitNumber(uint32_t number, uint32_t timeoutMs);
    bool driveLetters();
    std::optional<std::u16string> findFolder(uint32_t subPathId, bool create);
    void readerSettings();
    bool record(uint32_t kind, const std::u16string& text, platform::epoc::EpocRecord& out) const;
    bool copyBook(const std::u16string& from, const std::u16string& to, DialogThread* dialog, bool* cancelled);
    // Device file requests, true when the server did them.
    bool renameOnDevice(const std::u16string& from, const std::u16string& to);
    bool deleteOnDevice(const std::u16string& path);
    // Puts the whole copy at target: a book already there steps aside
    // until the copy holds its name, and comes back if it cannot.
    bool replaceWithCopy(const std::u16string& copy, const std::u16string& target);
    bool copySteps(const platform::epoc::EpocRecord& pc, const platform::epoc::EpocRecord& device, DialogThread* dialog);

    const bool nokia_;
    platform::Handle event_ = nullptr;
    std::unique_ptr<NotificationSink> sink_;
    platform::epoc::EpocServer* server_ = nullptr;
    std::optional<std::string> drives_;
    std::optional<std::u16string> library_;
    std::optional<std::u16string> readerFolder_;
    foundation::ErrorState errors_;
};

bool transferToPsion(const foundation::String& bookPath, DialogThread* dialog);
bool transferToNokia(const foundation::String& bookPath, DialogThread* dialog);

} // namespace launcher
