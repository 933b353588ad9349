// What the decoder tests share for driving the outside tools that make and
// read back their pictures: running a program, finding one on the path and
// reading and writing whole files, and reading what a command prints.
#pragma once

#include "platform/system/Process.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace feedloomtest {

// True when the program ran to its end within a minute and exited with 0.
inline bool run(const std::string& program, const std::vector<std::string>& args)
{
    platform::Process p = platform::startProcessOs(program, args);
    if (!p.valid() || p.wait(60000) != 0)
        return false;
    uint32_t code = 1;
    return p.exitCode(code) && code == 0;
}

inline bool have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// What the shell command writes on its standard output, whatever it exits with.
inline std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, got);
        pclose(p);
    }
    return out;
}

} // namespace feedloomtest
