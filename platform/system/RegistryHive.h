// One registry hive in memory and its text form. Key and value names are
// 1252 text, found without regard to case and kept as created; the file is
// UTF-8, one "[key\path]" line per key and one line per value:
//   @="default"   "Name"="text"   "P"=expand:"%HOME%"   "L"=multi:"a","b"
//   "N"=dword:0000002a   "B"=hex:01,ff   "X"=hex(7):61,00   ; comment
#pragma once

#include "platform/system/CaseFold.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return compareNoCaseAnsi(a, b) < 0; }
};

struct RegistryValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    bool operator==(const RegistryValue&) const = default;
};

struct RegistryNode {
    // The map keys are the names as created; lookups ignore case.
    std::map<std::string, RegistryValue, NoCaseLess> values;
    std::map<std::string, std::unique_ptr<RegistryNode>, NoCaseLess> subkeys;

    RegistryNode* child(std::string_view name) const;
    RegistryNode& childOrNew(const std::string& name);
};

bool operator==(const RegistryNode& a, const RegistryNode& b);

// A key name may not be empty, hold '\' or a control character, or be
// longer than 255 bytes.
bool isValidKeyName(std::string_view name);

// Keys nest at most this deep below a hive's root. Deeper trees are refused,
// in a file as in a call: the tree is walked recursively.
constexpr size_t MAX_KEY_DEPTH = 512;

// False for text that is not a hive; error tells the line and the reason.
// Nothing is kept of a text that fails.
bool parseHive(std::string_view text, RegistryNode& out, std::string& error);
// The text that parseHive reads back into an equal tree.
std::string serializeHive(const RegistryNode& root);

} // namespace platform
