// The connectivity servers of the EPOC handhelds, created in-process by
// class identifier. The makers' servers do not exist here: each class
// identifier gives a server object of our own over a simulated device (a
// folder below the root with one subfolder per drive letter). Requests
// return at once; their outcome arrives as a notification to the client's
// sink, called from the server's own thread, as the real servers do.
#pragma once

#include "platform/io/HandheldSoftware.h"
#include "platform/system/Guid.h"

#include <cstdint>

namespace platform::epoc {

using platform::Guid;

inline constexpr Guid CLSID_PSION_CONNECT = {0x3C476900, 0xF450, 0x11CF, {0x88, 0x5E, 0x00, 0x20, 0xAF, 0xC0, 0x4E, 0x78}};
inline constexpr Guid IID_PSION_CONNECT = {0x3C476901, 0xF450, 0x11CF, {0x88, 0x5E, 0x00, 0x20, 0xAF, 0xC0, 0x4E, 0x78}};
inline constexpr Guid CLSID_NOKIA_CONNECT = {0xEC100020, 0x84AD, 0x11D2, {0xA9, 0x53, 0x00, 0x10, 0x5A, 0x46, 0xD6, 0xE4}};
inline constexpr Guid IID_NOKIA_CONNECT = {0xEC000100, 0x84AD, 0x11D2, {0xA9, 0x53, 0x00, 0x10, 0x5A, 0x46, 0xD6, 0xE4}};

constexpr uint32_t CLSCTX_INPROC_SERVER = 1;
constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = int32_t(0x80004002u);
constexpr int32_t E_POINTER = int32_t(0x80004003u);
constexpr int32_t E_FAIL = int32_t(0x80004005u);
constexpr int32_t REGDB_E_CLASSNOTREG = int32_t(0x80040154u);

// The notifications the servers send, by their method number (1 to 34 in
// the order of the notification interface), and their statuses.
enum : uint32_t {
    EPOC_SINK_REGISTERED = 1,
    EPOC_CONNECTED = 2,
    EPOC_MACHINE_INFO = 3,
    EPOC_FOLDER_LISTED = 4,
    EPOC_COPY_DONE = 5,
    EPOC_PROGRESS = 6,
    EPOC_DELETED = 7,
    EPOC_RENAMED = 8,
    EPOC_FOLDER_MADE = 15,
    EPOC_DRIVES = 18,
    EPOC_NAME_TAKEN = 29,
    EPOC_DISCONNECTED = 30,
    EPOC_LAST_METHOD = 34,
};
enum : int32_t {
    EPOC_STATUS_OK = 0,
    EPOC_STATUS_FAILED = 1,
    EPOC_STATUS_CANCELLED = 2,
    EPOC_STATUS_NOT_CONNECTED = 2250,
};

// The client's notification object. The server asks it for its
// notification interface when it is registered and calls it from the
// server's thread.
class EpocSink {
public:
    virtual int32_t queryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    // Any method without data.
    virtual void notify(uint32_t method, int32_t status) = 0;
    // EPOC_PROGRESS: the value (percent of a copy) and, in cancel, the
    // client's answer (1 stops the copy).
    virtual void progress(int32_t status, uint16_t value, int32_t* cancel) = 0;
    // EPOC_DRIVES and the other texts: ANSI bytes from the Psion server,
    // UTF-16 units from the Nokia server.
    virtual void text(uint32_t method, int32_t status, const uint8_t* bytes, uint32_t length) = 0;

protected:
    ~EpocSink() = default;
};

// Paths and names travel in records of 260 characters: ANSI text for the
// Psion server, UTF-16 for the Nokia server, each ended by a NUL.
constexpr uint32_t EPOC_RECORD_CHARS = 260;
enum : uint32_t { EPOC_DEVICE_PATH = 1, EPOC_PC_PATH = 2, EPOC_NAME = 3 };
struct EpocRecord {
    uint32_t kind = 0;
    char ansi[EPOC_RECORD_CHARS] = {};
    char16_t wide[EPOC_RECORD_CHARS] = {};
};

// What a folder query finds: the folder's own entry and those inside it;
// 0 when it does not exist. Filled before EPOC_FOLDER_LISTED.
struct EpocFolderList {
    uint32_t entries = 0;
};

class EpocServer {
public:
    virtual int32_t queryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t addRef() = 0;
    // The last release stops the server's thread.
    virtual uint32_t release() = 0;

    // Each answers S_OK when the request was taken; its notification
    // follows from the server's thread.
    virtual int32_t registerSink(EpocSink* sink) = 0;      // EPOC_SINK_REGISTERED
    virtual int32_t connect() = 0;                          // EPOC_CONNECTED
    virtual int32_t queryMachine() = 0;                     // EPOC_MACHINE_INFO
    virtual int32_t readDrives() = 0;                       // EPOC_DRIVES
    virtual int32_t listFolder(const EpocRecord& folder, EpocFolderList* out) = 0; // EPOC_FOLDER_LISTED
    virtual int32_t makeFolder(const EpocRecord& folder) = 0;                      // EPOC_FOLDER_MADE
    // EPOC_PROGRESS while copying (at least once), then EPOC_COPY_DONE.
    virtual int32_t copyFromDevice(const EpocRecord& device, const EpocRecord& pc) = 0;
    virtual int32_t copyToDevice(const EpocRecord& pc, const EpocRecord& device) = 0;
    virtual int32_t deleteFile(const EpocRecord& device) = 0; // EPOC_DELETED
    virtual int32_t takeName(const EpocRecord& name) = 0;     // EPOC_NAME_TAKEN
    virtual int32_t disconnect() = 0;                         // EPOC_DISCONNECTED
    // Renames a device file; fails while the new name exists.
    virtual int32_t renameFile(const EpocRecord& from, const EpocRecord& to) = 0; // EPOC_RENAMED

protected:
    ~EpocServer() = default;
};

// CoCreateInstance for the two servers: the server of clsid with the
// interface iid, while its software is installed (its detection key
// opens). REGDB_E_CLASSNOTREG for any other class, E_NOINTERFACE for
// another interface.
//
// The simulated device (handheldDeviceFolder) holds a subfolder per drive
// letter; its settings (handheldDeviceSettingsKey, DWORDs) are "Connected"
// (1 when missing), "Silent" (1: no notification is ever sent) and
// "Connect failures" (so many connects fail with EPOC_STATUS_NOT_CONNECTED,
// counted down). The requests the server took are appended to
// "requests.log" in the device folder, one line each.
int32_t coCreateInstance(const Guid& clsid, uint32_t context, const Guid& iid, void** out);

} // namespace platform::epoc
