// Test helper: prints the registered message number of each argument, one
// a line, in hexadecimal.
#include "platform/Message.h"

#include <cstdio>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        std::printf("%s %x\n", argv[i], platform::registerWindowMessage(argv[i]));
    return 0;
}
