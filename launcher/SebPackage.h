// The device package the older desktop manager of the Pendra takes in: a
// 4096-byte directory of keyed items in front of the book's bytes, the
// whole padded to a multiple of 4096 bytes.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace launcher {

inline constexpr uint32_t kPackageBlockSize = 4096;
inline constexpr uint32_t kPackageDataEnd = 3996; // counted from byte 16

// The key hash of the directory entries, over the key's bytes with its NUL.
uint16_t packageKeyHash(const uint8_t* bytes, size_t length);

// writePackage's results.
enum : int {
    PACKAGE_WRITTEN = 0,
    PACKAGE_DIRECTORY_FULL = 1,
    PACKAGE_WRITE_FAILED = 2,
    PACKAGE_NO_ITEMS = 4,
};

class Package {
public:
    struct Item {
        uint32_t number = 0;
        std::string key;            // without the NUL
        std::vector<uint8_t> value;
        uint16_t type = 0;
    };

    // "_SEC" "", "_PUB", "_NAME", "_EXT" and "_SIZE" 0, all number 0 and
    // type 3; null when memory runs out.
    static std::unique_ptr<Package> create(const std::string& publisher, const std::string& name,
        const std::string& extension);

    // keyLength counts the NUL; any other length is a programming error.
    // An item with the same key is replaced (the new one goes last). 0, or
    // 1 when memory runs out.
    int setItem(uint32_t number, const char* key, uint32_t keyLength, const void* value, uint32_t valueLength,
        uint16_t type);
    // Number 0, type 3: the text with its NUL, or 4 bytes little-endian.
    int setText(const char* key, const std::string& text);
    int setNumber(const char* key, uint32_t value);

    void setPayload(std::vector<uint8_t> bytes) { payload_ = std::move(bytes); }
    const std::vector<uint8_t>& payload() const { return payload_; }
    const std::vector<Item>& items() const { return items_; }
    // The directory as the last writePackage built it.
    const uint8_t* directory() const { return directory_; }

    // Sets "_SIZE" and builds the directory; PACKAGE_WRITTEN when it holds
    // every item.
    int buildDirectory();

private:
    std::vector<Item> items_;
    std::vector<uint8_t> payload_;
    uint8_t directory_[kPackageBlockSize] = {};
};

// The package into a new file at path; a file that cannot be written
// whole is removed.
int writePackage(const foundation::String& path, Package& package);

// The 532-byte picture of the "_ICON" item.
std::vector<uint8_t> packagePicture();

} // namespace launcher
