// The reader program: each argument is one path, the first of them opened;
// "--help" prints the usage.
#include "reader/app/window/ReaderApplication.h"
#include "reader/app/window/StartUp.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const reader::StartArguments start = reader::startArgumentsOf(arguments);
    if (start.help) {
        std::fputs(reader::usageText(), stdout);
        return 0;
    }
    if (!start.notOpened.empty()) {
        std::string left;
        for (const std::string& a : start.notOpened)
            left += "\n  " + a;
        std::fprintf(stderr, "ZevoBookPC: one book is opened at a time; not opened:%s\n", left.c_str());
    }
    return reader::winMain(nullptr, start.line);
}
