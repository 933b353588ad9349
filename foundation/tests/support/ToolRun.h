// Runs one of the build's command-line tools for a test and collects what it
// printed (standard output and error) and its exit code.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace foundationtest {

struct ToolRun {
    int exitCode = -1;
    std::string output;
};

// arguments: the tool's arguments, each already quoted for the shell.
inline ToolRun runTool(const std::string& tool, const std::string& arguments)
{
    ToolRun run;
    const std::string command = std::string(INKVALE_TOOLS_DIR) + "/" + tool + " " + arguments + " 2>&1";
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, p)) > 0)
            run.output.append(buf, got);
        const int status = pclose(p);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

} // namespace foundationtest
