// A hive file as a hand may have edited it, read through the registry calls
// the programs make: every key is opened and listed, every value queried
// with the size pass, a short buffer and an exact one, then changes are
// made and read back. Nothing may crash, and what the calls answer agrees.
#include "fuzz/support/FuzzSupport.h"
#include "platform/system/Registry.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;

constexpr int32_t kOk = 0;
constexpr int32_t kMoreData = 234;

struct Root {
    std::filesystem::path path;
    Root()
    {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        path = base / ("inkvale-fuzz-registry-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        setenv("INKVALE_ROOT", path.c_str(), 1);
    }
    ~Root()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Checks every value of the key; answers how many keys were visited.
size_t walk(const RegistryKey& key, int depth, size_t budget, std::vector<std::string>* paths)
{
    for (uint32_t i = 0;; ++i) {
        std::string name;
        uint32_t type = 0;
        std::vector<uint8_t> listed;
        int32_t r = key.enumValue(i, name, &type, &listed);
        if (r != kOk)
            break;
        uint32_t size = 0, qtype = 0;
        fuzzing::check(key.queryValue(name, &qtype, nullptr, &size) == kOk);
        fuzzing::check(size == listed.size() && qtype == type);
        std::vector<uint8_t> got(size + 1, 0xEE);
        if (size > 0) {
            uint32_t shortSize = size - 1;
            fuzzing::check(key.queryValue(name, nullptr, got.data(), &shortSize) == kMoreData && shortSize == size);
            fuzzing::check(got[0] == 0xEE || size == 1); // nothing written
        }
        uint32_t exact = size;
        fuzzing::check(key.queryValue(name, nullptr, got.data(), &exact) == kOk && exact == size);
        fuzzing::check(std::equal(listed.begin(), listed.end(), got.begin()) && got[size] == 0xEE);
        key.queryString(name);
        key.queryDword(name);
    }
    size_t visited = 1;
    paths->push_back(key.path());
    for (uint32_t i = 0; visited < budget && depth < 600; ++i) {
        std::string name;
        if (key.enumKey(i, name) != kOk)
            break;
        RegistryKey sub;
        fuzzing::check(key.openKey(name, sub) == kOk);
        visited += walk(sub, depth + 1, budget - visited, paths);
    }
    return visited;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Root root;
    std::string file = registryHiveFile(RegistryHive::CurrentUser);
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec); // also the ".bad" copies of earlier inputs
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    RegistryKey top(RegistryHive::CurrentUser);
    std::vector<std::string> paths;
    walk(top, 0, 2000, &paths);

    // Changes on the last key listed, read back, and a subtree removed.
    RegistryKey last;
    if (top.openKey(paths.back(), last) == kOk) {
        const uint8_t bytes[] = {'v', 0, 1, 0xFF};
        if (last.setValue("fuzz value", REG_BINARY, bytes, sizeof bytes) == kOk) {
            uint8_t back[8] = {};
            uint32_t n = sizeof back;
            uint32_t type = 0;
            fuzzing::check(last.queryValue("FUZZ VALUE", &type, back, &n) == kOk && n == sizeof bytes && type == REG_BINARY);
            fuzzing::check(std::equal(bytes, bytes + sizeof bytes, back));
            fuzzing::check(last.deleteValue("fuzz value") == kOk);
        }
        RegistryKey made;
        bool created = false;
        if (last.createKey("made\\below", made, &created) == kOk)
            fuzzing::check(made.setDword("n", 7) == kOk && made.queryDword("n") == 7u);
    }
    if (paths.size() > 1) {
        std::string first = paths[1];
        fuzzing::check(top.deleteKey(first, true) == kOk);
        RegistryKey gone;
        fuzzing::check(top.openKey(first, gone) != kOk);
    }
    paths.clear();
    walk(top, 0, 2000, &paths);
    return 0;
}
