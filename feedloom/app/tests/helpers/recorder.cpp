// Stands in for a program the web-content program starts: appends its own
// file name, the show command it was given and its arguments, one a line,
// to "$INKVALE_ROOT/recorded.txt", in one write so that programs started
// together do not mix their lines.
#include "platform/system/Process.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* root = std::getenv("INKVALE_ROOT");
    if (!root || argc < 1)
        return 2;
    const std::string self = argv[0];
    std::string block = self.substr(self.find_last_of('/') + 1) + "\nshow " +
        std::to_string(platform::startupShowCommand()) + "\n";
    for (int i = 1; i < argc; ++i)
        block += std::string(argv[i]) + "\n";
    block += "--\n";
    FILE* f = std::fopen((std::string(root) + "/recorded.txt").c_str(), "a");
    if (!f)
        return 3;
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    return 0;
}
