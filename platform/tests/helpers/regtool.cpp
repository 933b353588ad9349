// Test helper: works on the registry below INKVALE_ROOT from a second
// process.  regtool write <prefix> <count>   many values in Software\Race
//            regtool set <key> <name> <text> regtool get <key> <name>
#include "platform/system/Registry.h"

#include <cstdlib>
#include <iostream>
#include <string>

using platform::RegistryHive;
using platform::RegistryKey;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string cmd = argv[1];
    RegistryKey hkcu(RegistryHive::CurrentUser);
    RegistryKey key;
    if (cmd == "write" && argc == 4) {
        if (hkcu.createKey("Software\\Race", key) != 0)
            return 1;
        int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i)
            if (key.setDword(std::string(argv[2]) + std::to_string(i), uint32_t(i)) != 0)
                return 1;
    } else if (cmd == "set" && argc == 5) {
        if (hkcu.createKey(argv[2], key) != 0 || key.setString(argv[3], argv[4]) != 0)
            return 1;
    } else if (cmd == "get" && argc == 4) {
        auto v = hkcu.openKey(argv[2], key) == 0 ? key.queryString(argv[3]) : std::nullopt;
        std::cout << (v ? *v : std::string("<missing>")) << std::endl;
    } else {
        return 2;
    }
    std::cout << "done" << std::endl;
    return 0;
}
