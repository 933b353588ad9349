// A second process of the program opening the same error log: prints
// whether its log is enabled, then records an error as the program would.
#include "feedloom/core/ErrorLog.h"
#include "feedloom/core/ProgramProfile.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    feedloom::installProgramProfile();
    auto log = std::make_unique<feedloom::ErrorLog>(argv[1], true, feedloom::ERROR_LOG_SIZE_CAP);
    std::printf("enabled=%d\n", log->isEnabled() ? 1 : 0);
    foundation::ErrorState state;
    state.setError(12);
    return 0;
}
