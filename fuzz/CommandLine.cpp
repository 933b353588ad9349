// Command strings from outside (a shortcut, another program, a registry
// value): splitting never crashes, and what is built from the pieces splits
// back into the same pieces, quoted minimally or always (paths).
#include "platform/system/Process.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args = platform::splitArguments(text);
    for (bool always : {false, true})
        if (platform::splitArguments(platform::buildArguments(args, always)) != args)
            std::abort();
    std::vector<std::string> line = platform::splitCommandLine(text);
    if (line.empty())
        return 0;
    std::vector<std::string> rest(line.begin() + 1, line.end());
    if (auto built = platform::buildCommandLine(line[0], rest)) {
        if (platform::splitCommandLine(*built) != line)
            std::abort();
    }
    return 0;
}
