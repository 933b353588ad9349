// The registry: hives HKCU, HKLM and HKCR kept as text files under the root
// (registry/HKCU.reg ...: below INKVALE_ROOT, else the XDG config home).
// Every change re-reads its hive under a lock file and replaces the file by
// rename, so processes that share the hive lose nothing. Names are 1252
// text compared without regard to case; results are Windows error codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

enum class RegistryHive : uint32_t {
    ClassesRoot = 0x80000000,
    CurrentUser = 0x80000001,
    LocalMachine = 0x80000002,
};

// The file that holds a hive (system path).
std::string registryHiveFile(RegistryHive hive);

// A key: its hive and its path of names below the hive ("" for the root).
// A closed key answers ERROR_INVALID_HANDLE; a key deleted since it was
// opened answers ERROR_KEY_DELETED.
class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(RegistryHive hive) : hive_(hive), open_(true) {}

    bool isOpen() const { return open_; }
    void close() { open_ = false; }
    RegistryHive hive() const { return hive_; }
    const std::string& path() const { return path_; }

    // subKey: names separated by '\'; "" is this key itself.
    // ERROR_FILE_NOT_FOUND when it does not exist.
    int32_t openKey(std::string_view subKey, RegistryKey& out) const;
    // Creates what is missing of the path; *created tells whether the last
    // key is new. ERROR_INVALID_PARAMETER for a bad name (control
    // characters, longer than 255 bytes).
    int32_t createKey(std::string_view subKey, RegistryKey& out, bool* created = nullptr) const;
    // A key with subkeys is refused (ERROR_ACCESS_DENIED) unless withSubkeys.
    int32_t deleteKey(std::string_view subKey, bool withSubkeys = false) const;

    // name "" is the key's default value. With data null the size pass
    // answers the stored size; a buffer too small answers ERROR_MORE_DATA
    // and the size needed, writing nothing. type, when given, is set in
    // both cases. Data non-null with size null: ERROR_INVALID_PARAMETER.
    int32_t queryValue(std::string_view name, uint32_t* type, void* data, uint32_t* size) const;
    // Stores the bytes as given (text values with their terminator).
    int32_t setValue(std::string_view name, uint32_t type, const void* data, uint32_t size) const;
    int32_t deleteValue(std::string_view name) const;

    // The index-th subkey or value in sorted order (case-insensitive; the
    // default value, when set, comes first). ERROR_NO_MORE_ITEMS past the end.
    int32_t enumKey(uint32_t index, std::string& name) const;
    int32_t enumValue(uint32_t index, std::string& name, uint32_t* type, std::vector<uint8_t>* data) const;

    // A REG_SZ or REG_EXPAND_SZ value without its terminator; nullopt when
    // missing or of another type.
    std::optional<std::string> queryString(std::string_view name) const;
    std::optional<uint32_t> queryDword(std::string_view name) const;
    int32_t setString(std::string_view name, std::string_view value, uint32_t type = REG_SZ) const;
    int32_t setDword(std::string_view name, uint32_t value) const;
    // A value naming a file or folder, in the system's form (UTF-8). Names
    // 1252 spells are stored as 1252 text, as every other text value;
    // others (Linux names in another script) as their UTF-8 bytes. Read
    // back, bytes that are valid UTF-8 and not all ASCII are UTF-8, any
    // other 1252; a 1252 text that would read as UTF-8 is stored as UTF-8.
    // A name neither can carry is refused with ERROR_NO_UNICODE_TRANSLATION.
    std::optional<std::string> queryPath(std::string_view name) const;
    int32_t setPath(std::string_view name, std::string_view osPath) const;

private:
    RegistryKey(RegistryHive hive, std::string path) : hive_(hive), path_(std::move(path)), open_(true) {}
    RegistryHive hive_ = RegistryHive::CurrentUser;
    std::string path_;
    bool open_ = false;
};

} // namespace platform
