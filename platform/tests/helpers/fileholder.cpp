// Test helper: opens a file with a flag word and reports "ok" or
// "fail <error>"; keeps the file open until its input ends.
#include "platform/system/Files.h"
#include "platform/system/LastError.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    platform::File f;
    uint32_t flags = uint32_t(std::strtoul(argv[2], nullptr, 0));
    if (f.open(platform::PathArg::native(argv[1]), flags))
        std::cout << "ok" << std::endl;
    else
        std::cout << "fail " << platform::getLastError() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
