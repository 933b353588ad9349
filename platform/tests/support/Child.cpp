/*
 * Runs a helper program with its standard input and output joined to two pipes, so a test can
 * trade lines with a second process. The constructor spawns it, and pid_ stays -1 on failure.
 * finish() ends the exchange and resets the members, so the destructor can call it again without
 * effect.
 */
#include "support/Child.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platformtest {

Child::Child(const std::string& helper, const std::vector<std::string>& args)
{
    std::string path = std::string(INKVALE_TEST_HELPER_DIR) + "/" + helper;
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0)
        return;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
    // The child drops its copy of this write end; holding it, it would never see the end of its
    // own input.
    posix_spawn_file_actions_addclose(&fa, toChild[1]);
    posix_spawn_file_actions_addclose(&fa, fromChild[0]);
    std::vector<char*> argv;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(toChild[0]);
    // While this copy stays open, readLine() would block after the child's exit instead of meeting
    // the end of output.
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
}

Child::~Child()
{
    finish();
}

std::string Child::readLine()
{
    std::string line;
    char c;
    while (out_ >= 0 && read(out_, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

void Child::writeLine(const std::string& line)
{
    std::string l = line + "\n";
    if (in_ >= 0 && write(in_, l.data(), l.size()) != ssize_t(l.size()))
        return;
}

int Child::finish()
{
    if (in_ >= 0)
        close(in_);
    in_ = -1;
    int status = -1;
    if (pid_ > 0) {
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (out_ >= 0)
        close(out_);
    out_ = -1;
    // With nothing to collect, status is still -1, which WIFEXITED rejects, so a second call
    // answers -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace platformtest
