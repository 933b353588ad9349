// What the decoder tests share for driving the outside tools that make and
// read back their pictures: running a program, finding one on the path and
// reading and writing whole files.
#pragma once

#include "platform/Process.h"

#include <cstdint>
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

} // namespace feedloomtest
