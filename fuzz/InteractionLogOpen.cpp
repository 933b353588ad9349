// The usage log opened over any file: a file that does not load is kept
// aside and a new log begun; whatever opens takes hosts and counts (which
// search and grow the sorted records) and is written back.
#include "reader/engine/library/InteractionLog.h"

#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using namespace engine;
using foundation::ByteString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size > (1u << 18))
        return 0;
    const std::string& path = fuzzing::scratchPath(".ktl");
    std::error_code ec;
    for (const std::string suffix : {"", ".bad", ".bad2", ".bad3"})
        std::filesystem::remove(path + suffix, ec);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    foundation::String name;
    name.assign(path.data(), uint32_t(path.size()), foundation::ansiCodePage());
    {
        std::unique_ptr<InteractionLog> log = InteractionLog::openLog(name);
        if (!log)
            return 0;
        LogHostDefinition host;
        host.url = ByteString("http://example.org/", 19);
        host.prefix = ByteString("buy:", 4);
        log->addHost(host);
        host.url = ByteString("https://example.org/", 20);
        host.prefix = ByteString();
        log->addHost(host);
        // Texts taken from the input itself meet whatever records it held.
        for (size_t at = 0; at + 8 <= size && at < 4096; at += 41)
            log->countItem(ByteString(data + at, uint32_t(std::min<size_t>(size - at, 40))));
        log->countItem(ByteString("buy:book", 8));
        log->countItem(ByteString("buy:book", 8));
    }
    std::unique_ptr<InteractionLog> again = InteractionLog::openLog(name);
    fuzzing::check(bool(again));
    return 0;
}
