// The remote file and registry functions of the handhelds that are driven
// from the PC through a library: "rapi.dll" (the Ce names) and "pcladp.dll"
// (the same functions under the Wil names). Neither library exists here;
// loading one by its name gives a table of our own entry points over a
// simulated device: a folder below the root holding the device's files
// ("storage") and its registry ("registry.reg", the hive text format), with
// a connected switch and a free-space setting read from the PC's registry.
#pragma once

#include "platform/io/HandheldSoftware.h"
#include "platform/kernel/Handle.h"

#include <cstdint>
#include <string>

namespace platform {

using RapiHandle = void*; // a device file
using RapiKey = void*;    // a device registry key

inline RapiHandle const RAPI_INVALID_HANDLE = reinterpret_cast<RapiHandle>(~uintptr_t(0));
inline RapiKey const RAPI_HKEY_LOCAL_MACHINE = reinterpret_cast<RapiKey>(uintptr_t(0x80000002));

// The Windows values the functions take.
enum : uint32_t {
    RAPI_GENERIC_READ = 0x80000000u,
    RAPI_GENERIC_WRITE = 0x40000000u,
    RAPI_CREATE_NEW = 1,
    RAPI_CREATE_ALWAYS = 2,
    RAPI_OPEN_EXISTING = 3,
    RAPI_OPEN_ALWAYS = 4,
    RAPI_FILE_BEGIN = 0,
    RAPI_FILE_CURRENT = 1,
    RAPI_FILE_END = 2,
    RAPI_KEY_ALL_ACCESS = 0xF003F,
    RAPI_INVALID_SET_FILE_POINTER = 0xFFFFFFFFu,
};
constexpr int32_t RAPI_S_OK = 0;
constexpr int32_t RAPI_E_INVALIDARG = int32_t(0x80070057u);

// The connection record of CeRapiInitEx: its event is set when the device
// answers, with the outcome in hrRapiInit. cbSize must be sizeof(RapiInit).
struct RapiInit {
    uint32_t cbSize = sizeof(RapiInit);
    Handle heRapiInit = nullptr;
    int32_t hrRapiInit = 0;
};

// The entry points, typed as the remote API defines them: UTF-16 paths and
// value names, BOOL results as non-zero, registry results as error codes.
using RapiInitExFn = int32_t (*)(RapiInit* init);
using RapiInitFn = int32_t (*)(); // the Wil form: non-zero once connected
using RapiUninitFn = int32_t (*)();
using RapiRegCreateKeyExFn = int32_t (*)(RapiKey key, const char16_t* subKey, uint32_t reserved, char16_t* className,
    uint32_t options, uint32_t access, void* security, RapiKey* result, uint32_t* disposition);
using RapiRegQueryValueExFn = int32_t (*)(RapiKey key, const char16_t* valueName, uint32_t* reserved, uint32_t* type,
    uint8_t* data, uint32_t* size);
using RapiRegSetValueExFn = int32_t (*)(RapiKey key, const char16_t* valueName, uint32_t reserved, uint32_t type,
    const uint8_t* data, uint32_t size);
using RapiRegCloseKeyFn = int32_t (*)(RapiKey key);
using RapiCreateDirectoryFn = int32_t (*)(const char16_t* path, void* security);
using RapiCreateFileFn = RapiHandle (*)(const char16_t* path, uint32_t access, uint32_t share, void* security,
    uint32_t creation, uint32_t flags, RapiHandle templateFile);
using RapiWriteFileFn = int32_t (*)(RapiHandle file, const void* data, uint32_t size, uint32_t* written,
    void* overlapped);
using RapiSetFilePointerFn = uint32_t (*)(RapiHandle file, int32_t distance, int32_t* distanceHigh, uint32_t method);
using RapiSetEndOfFileFn = int32_t (*)(RapiHandle file);
using RapiCloseHandleFn = int32_t (*)(RapiHandle file);
using RapiDeleteFileFn = int32_t (*)(const char16_t* path);
// Renames a device file; the new name must not exist (ERROR_ALREADY_EXISTS).
using RapiMoveFileFn = int32_t (*)(const char16_t* existing, const char16_t* newName);

// A loaded library: the stand-in of LoadLibrary and GetProcAddress.
struct HandheldLibrary;
using HandheldEntry = void (*)();

// The library of that name while its software is installed
// (handheldLibraryPresent); null otherwise. A library stays loaded.
const HandheldLibrary* loadHandheldLibrary(const std::string& name);
// The entry point of that name, null when the library has none; cast it
// to its type above.
HandheldEntry handheldLibraryEntry(const HandheldLibrary* library, const std::string& name);

// The simulated device of a kind (system form): $INKVALE_ROOT/handhelds/
// <kind>, else the application data's "handhelds" folder. The device's
// files are in its "storage" folder ('\' paths below it); EPOC devices keep
// one subfolder per drive letter instead.
std::string handheldDeviceFolder(HandheldSoftware kind);

// The PC registry key (HKLM) of a simulated device's settings: for the
// remote-API devices "Connected" (DWORD, 1 when missing) and "Free space"
// (DWORD bytes the device's files may take besides those it holds,
// 64 MiB when missing).
std::string handheldDeviceSettingsKey(HandheldSoftware kind);
// A setting of a simulated device, fallback when it is missing; setting one
// (tests, the install step) makes the key.
uint32_t handheldDeviceSetting(HandheldSoftware kind, const char* name, uint32_t fallback);
bool setHandheldDeviceSetting(HandheldSoftware kind, const char* name, uint32_t value);

// Appends the '\'-separated components of a device path to host, each as
// "/" and its UTF-8 name; false for a component that is empty, "." or
// "..", or holds '/' or a control character, so no name leaves the folder.
bool appendDeviceComponents(std::string& host, std::u16string_view components);

} // namespace platform
