// The launcher's command line and the saved handler's command from outside:
// the switches and "/sendtopda " are parsed, and the path is put into the
// command, never unquoted and never with a quote of its own. The input is
// the handler's command, a newline, then the command line.
#include "fuzz/support/FuzzSupport.h"
#include "launcher/AnsiText.h"
#include "launcher/LauncherFlow.h"
#include "launcher/Registration.h"

#include <cstdint>
#include <string>

namespace {

// Nothing here touches the registry or starts a program: every text is a
// non-book, handed to a handler whose command comes from the input.
class Offline final : public launcher::LauncherServices {
public:
    std::string handler;
    bool askBookFile(foundation::String&) override { return false; }
    int registerLauncher() override { return 0; }
    int unregisterLauncher() override { return 1; }
    bool isBookFile(const foundation::String&) override { return false; }
    void runPreviousHandler(const foundation::String& path) override
    {
        const std::string p = launcher::ansiBytes(path);
        std::string out;
        const bool built = launcher::commandForPath(handler, p, out);
        fuzzing::check(built == (p.find('"') == std::string::npos));
        if (built)
            fuzzing::check(out.find(p) != std::string::npos);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    Offline services;
    services.handler = input.substr(0, split);
    const std::string line = split == std::string::npos ? std::string() : input.substr(split + 1);
    const int code = launcher::runLauncher(line, services);
    fuzzing::check(code == 0 || code == 1);
    return 0;
}
