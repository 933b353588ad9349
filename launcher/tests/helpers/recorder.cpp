// Stands in for a program the launcher starts: appends its arguments, one
// a line, to "$INKVALE_ROOT/recorded.txt".
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* root = std::getenv("INKVALE_ROOT");
    if (!root)
        return 2;
    FILE* f = std::fopen((std::string(root) + "/recorded.txt").c_str(), "a");
    if (!f)
        return 3;
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fprintf(f, "--\n");
    std::fclose(f);
    return 0;
}
