// Test helper started by the process tests.
//   argecho write <file> <exit code> args...  writes each argument followed by
//                                             a NUL to <file>, exits with the code
//   argecho sleep <ms> [file]                 sleeps, then creates <file> if
//                                             given and exits with 0
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "write") == 0) {
        FILE* f = std::fopen(argv[2], "wb");
        if (!f)
            return 99;
        for (int i = 4; i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
        std::fclose(f);
        return std::atoi(argv[3]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        if (argc >= 4) {
            FILE* f = std::fopen(argv[3], "wb");
            if (!f)
                return 99;
            std::fclose(f);
        }
        return 0;
    }
    return 98;
}
