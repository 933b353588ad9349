// Registry hive text as a hand may have edited it: parsing never crashes,
// and whatever parses writes back to text that reads back to the same tree.
#include "platform/system/RegistryHive.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::RegistryNode root;
    std::string error;
    if (!platform::parseHive(text, root, error))
        return 0;
    std::string again = platform::serializeHive(root);
    platform::RegistryNode back;
    if (!platform::parseHive(again, back, error) || !(back == root))
        std::abort();
    return 0;
}
