// Test helper: showcommand <file> [again] appends the show command it was
// started with to <file>; with "again" it then starts itself without one
// and waits for it.
#include "platform/system/Process.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FILE* f = std::fopen(argv[1], "ab");
    if (!f)
        return 2;
    std::fprintf(f, "%d\n", platform::startupShowCommand());
    std::fclose(f);
    if (argc > 2 && std::strcmp(argv[2], "again") == 0) {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return 2;
        platform::Process child = platform::startProcessOs(self, {argv[1]});
        return child.valid() && child.wait(platform::INFINITE) == platform::WAIT_OBJECT_0 ? 0 : 3;
    }
    return 0;
}
