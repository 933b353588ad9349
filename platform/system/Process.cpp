// Programs started through posix_spawn and watched through a pidfd (poll
// with a time-out), with a polling fallback where the kernel has none.
#include "platform/system/Process.h"

#include "platform/system/ErrnoError.h"
#include "platform/system/LastError.h"
#include "platform/system/Text.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <climits>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Counts only successful spawns, and is atomic because programs can be started from several
// threads.
std::atomic<uint64_t> startedCount{0};

// A result of -1, whether the call failed or the system headers do not know it, is not treated as
// an error: wait then sleeps and polls waitpid instead.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// A start failure as the caller reads it; only where starting a program
// differs from opening a file does it leave the common mapping.
uint32_t errorOfErrno(int e)
{
    switch (e) {
    case ENOTDIR: return ERROR_FILE_NOT_FOUND; // the program is not there
    case ENOEXEC: return ERROR_ACCESS_DENIED;  // not a program
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY; // no process left
    default: return windowsErrorFromErrno(e);
    }
}

} // namespace

Process::~Process() { close(); }

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), pidFd_(other.pidFd_), ended_(other.ended_), code_(other.code_)
{
    // The source must forget the pid, or its destructor would reap or hand off a child that now
    // belongs to this object. Its leftover ended_ and code_ do not matter, as wait, exitCode and
    // terminate check valid() first.
    other.pid_ = -1;
    other.pidFd_ = -1;
}

Process& Process::operator=(Process&& other) noexcept
{
    // Without this test a self-assignment would close the object's own child and then copy the
    // emptied fields back.
    if (this != &other) {
        close();
        pid_ = other.pid_;
        pidFd_ = other.pidFd_;
        ended_ = other.ended_;
        code_ = other.code_;
        other.pid_ = -1;
        other.pidFd_ = -1;
    }
    return *this;
}

// Callers check valid() first, because waitpid with -1 would collect whichever child ended. Once
// ended_ is set waitpid is not called again: a child can be collected only once, and its pid may
// then go to another process.
bool Process::reap(bool block)
{
    if (ended_)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        ended_ = true;
        // An exit with 3 gives 3; a kill by signal 9 gives 137.
        if (WIFEXITED(status))
            code_ = static_cast<uint32_t>(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            code_ = 128u + static_cast<uint32_t>(WTERMSIG(status));
    } else if (r < 0 && errno == ECHILD) {
        // Collected elsewhere; it has ended, its code is lost.
        ended_ = true;
    }
    return ended_;
}

uint32_t Process::wait(uint32_t ms)
{
    if (!valid())
        return WAIT_FAILED;
    if (reap(false))
        return WAIT_OBJECT_0;
    using clock = std::chrono::steady_clock;
    // The steady clock keeps changes of the system time out of the wait. The time left is worked
    // out anew on each turn, so a poll cut short by a signal does not start the full time again.
    auto deadline = clock::now() + std::chrono::milliseconds(ms);
    while (true) {
        int timeout = -1;
        if (ms != INFINITE) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0)
                return reap(false) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
            // poll takes an int. A wait of 3000000000 ms is cut to 2147483647 first, and the next
            // turn waits for the rest.
            timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
        }
        if (pidFd_ >= 0) {
            pollfd p{pidFd_, POLLIN, 0};
            int r = poll(&p, 1, timeout);
            // A pidfd becomes readable when its process ends, so the blocking reap only has the
            // status left to collect. A result of 0 goes round again and the deadline test above
            // decides.
            if (r > 0)
                return reap(true) ? WAIT_OBJECT_0 : WAIT_FAILED;
            if (r < 0 && errno != EINTR)
                return WAIT_FAILED;
        } else {
            // Without a pidfd the child is checked at least about every 5 ms; wait(12) sleeps
            // roughly 5, 5 and 2 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout < 0 ? 5 : std::min(timeout, 5)));
            if (reap(false))
                return WAIT_OBJECT_0;
        }
    }
}

bool Process::terminate()
{
    if (!valid() || reap(false))
        return false;
    // The child is ours and not yet collected, so its pid cannot have been reused.
    if (::kill(pid_, SIGTERM) != 0)
        return false;
    // Collects the status so that exitCode works afterwards; a child that dies of SIGTERM (15)
    // reports 143. This wait has no time limit.
    reap(true);
    return true;
}

bool Process::exitCode(uint32_t& code)
{
    if (!valid())
        return false;
    code = reap(false) ? code_ : STILL_ACTIVE;
    return true;
}

void Process::close()
{
    if (pidFd_ >= 0)
        ::close(pidFd_);
    pidFd_ = -1;
    if (valid() && !reap(false)) {
        // Nobody waits any more; collect it when it ends so it leaves no zombie.
        pid_t pid = pid_;
        // The pid is copied because the Process may be gone long before the child ends. From here
        // on the thread owns the collecting, so pid_ is reset below and this object cannot wait
        // for the same child too.
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    pid_ = -1;
    ended_ = false;
    code_ = 0;
}

namespace {

constexpr const char* SHOW_COMMAND_VARIABLE = "INKVALE_SHOW_COMMAND";

// This process's environment for a child: the show command this process
// was given is not passed on; the child's own, when asked for, is.
std::vector<std::string> childEnvironment(int32_t showCommand)
{
    std::vector<std::string> out;
    // With the "=" in the prefix, a variable whose name merely begins with the same letters is
    // kept.
    const std::string prefix = std::string(SHOW_COMMAND_VARIABLE) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0)
            out.emplace_back(*e);
    // 0 is a show command in its own right, so only a negative value means none.
    if (showCommand >= 0)
        out.push_back(prefix + std::to_string(showCommand));
    return out;
}

} // namespace

// The program with the show command it is to take (-1: none given).
Process startProcessShown(const std::string& program, const std::vector<std::string>& args, int32_t showCommand);

Process startProcessOs(const std::string& program, const std::vector<std::string>& args)
{
    return startProcessShown(program, args, -1);
}

// The other starting functions end up here. Each failure returns the still invalid p with the last
// error set.
Process startProcessShown(const std::string& program, const std::vector<std::string>& args, int32_t showCommand)
{
    Process p;
    auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    // The system reads these texts up to the first NUL, so the child would get a shortened name or
    // argument. Empty arguments are allowed, an empty program is not.
    bool bad = program.empty() || hasNul(program);
    for (const auto& a : args)
        bad = bad || hasNul(a);
    if (bad) {
        setLastError(ERROR_INVALID_PARAMETER);
        return p;
    }
    // The pointers borrow the caller's strings, which outlive the call; the null entry ends the
    // list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The child starts with no blocked signals and default handlers,
    // whatever this process's threads have set up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The handling of these two signals cannot be changed, so they are left out of the set.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A signal that is ignored stays ignored across exec, so without the second flag a child would
    // inherit the ignored SIGXFSZ.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> environment = childEnvironment(showCommand);
    // These point into the strings of environment, which must stay unchanged until the spawn has
    // returned.
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // "tool" is looked up in PATH, while "./tool" and "/bin/tool" are used as they stand.
    bool searchPath = program.find('/') == std::string::npos;
    int r = searchPath ? posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), envp.data())
                       : posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    // The spawn functions return the error number itself and do not report it through errno.
    if (r != 0) {
        setLastError(errorOfErrno(r));
        return p;
    }
    p.pid_ = pid;
    p.pidFd_ = openPidFd(pid);
    ++startedCount;
    return p;
}

namespace testing {
uint64_t processesStarted() { return startedCount.load(); }
} // namespace testing

namespace {

// Both argument forms: a missing program fails alike, and each argument is
// turned into the system's UTF-8 by the form's own conversion.
template <class Arg, class ToUtf8>
Process startConverted(const PathArg& program, const std::vector<Arg>& args, ToUtf8 toUtf8)
{
    if (!program.valid()) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    std::vector<std::string> osArgs;
    osArgs.reserve(args.size());
    for (const auto& a : args)
        osArgs.push_back(toUtf8(a));
    return startProcessOs(program.os(), osArgs);
}

} // namespace

Process startProcess(const PathArg& program, const std::vector<std::string>& args)
{
    return startConverted(program, args, [](const std::string& a) { return ansiToUtf8(a); });
}

Process startProcessWide(const PathArg& program, const std::vector<std::u16string>& args)
{
    return startConverted(program, args, [](const std::u16string& a) { return utf16ToUtf8(a); });
}

Process startWithParameters(const PathArg& program, std::string_view parameters)
{
    return startProcess(program, splitArguments(parameters));
}

Process startWithParameters(const PathArg& program, std::string_view parameters, int32_t showCommand)
{
    if (!program.valid()) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    std::vector<std::string> osArgs;
    for (const auto& a : splitArguments(parameters))
        osArgs.push_back(ansiToUtf8(a));
    // A negative command becomes 1, so a child started here is always given one; the form without
    // showCommand passes none.
    return startProcessShown(program.os(), osArgs, showCommand < 0 ? SW_SHOWNORMAL_COMMAND : showCommand);
}

int32_t startupShowCommand()
{
    // Read once, at the first call; a later change of the environment is not seen.
    static const int32_t given = [] {
        const char* v = std::getenv(SHOW_COMMAND_VARIABLE);
        if (!v || !*v)
            return SW_SHOWNORMAL_COMMAND;
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        // "7" gives 7. "7x" leaves text after the number, and "12" and "-1" lie outside 0 to 11,
        // so these give SW_SHOWNORMAL_COMMAND.
        return *end || n < 0 || n > 11 ? SW_SHOWNORMAL_COMMAND : int32_t(n);
    }();
    return given;
}

namespace {

// Reads one argument from s at i (blanks already skipped).
std::string readArgument(std::string_view s, size_t& i)
{
    // As i starts on a non-blank, at least one character is used up and the loop in
    // appendArguments moves on. i is left on the blank that ended the argument or at the end of s;
    // an unclosed quote takes in all the rest.
    std::string cur;
    bool quoted = false;
    while (i < s.size()) {
        char c = s[i];
        if (!quoted && isBlank(c))
            break;
        if (c == '\\') {
            // What a run of backslashes means depends on the character after it, so the whole run
            // is counted first. Three and a quote give one backslash and a literal quote; two and
            // a quote give one backslash and leave the quote for the next turn.
            size_t k = 0;
            while (i + k < s.size() && s[i + k] == '\\')
                ++k;
            if (i + k < s.size() && s[i + k] == '"') {
                cur.append(k / 2, '\\');
                if (k % 2) {
                    cur += '"';
                    i += k + 1;
                } else {
                    i += k; // the quote groups
                }
            } else {
                cur.append(k, '\\');
                i += k;
            }
            continue;
        }
        if (c == '"') {
            // For "a""b c" this gives a"b as one argument: the doubled quote also ends the quoted
            // part, so the blank after b separates.
            if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                cur += '"';
                quoted = false;
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        cur += c;
        ++i;
    }
    return cur;
}

void appendArguments(std::string_view s, size_t i, std::vector<std::string>& out)
{
    while (true) {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        if (i >= s.size())
            return;
        // A lone pair of quotes reads as an empty string and still counts as an argument.
        out.push_back(readArgument(s, i));
    }
}

} // namespace

std::vector<std::string> splitArguments(std::string_view parameters)
{
    std::vector<std::string> out;
    appendArguments(parameters, 0, out);
    return out;
}

std::vector<std::string> splitCommandLine(std::string_view commandLine)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < commandLine.size() && isBlank(commandLine[i]))
        ++i;
    if (i >= commandLine.size())
        return out;
    size_t start, end;
    if (commandLine[i] == '"') {
        start = i + 1;
        // Without a closing quote the rest of the text is the program.
        end = commandLine.find('"', start);
        if (end == std::string_view::npos)
            end = commandLine.size();
        // The arguments start right after the quote, even with no blank between: "a b"c d gives
        // the program a b, then c and d.
        i = end < commandLine.size() ? end + 1 : end;
    } else {
        start = i;
        while (i < commandLine.size() && !isBlank(commandLine[i]))
            ++i;
        end = i;
    }
    out.emplace_back(commandLine.substr(start, end - start));
    appendArguments(commandLine, i, out);
    return out;
}

std::string quoteArgument(std::string_view arg, bool alwaysQuote)
{
    // Backslashes alone need no quoting, since they are literal unless a quote follows.
    bool needs = alwaysQuote || arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
    if (!needs)
        return std::string(arg);
    std::string r = "\"";
    size_t i = 0;
    while (i < arg.size()) {
        size_t k = 0;
        while (i + k < arg.size() && arg[i + k] == '\\')
            ++k;
        if (i + k == arg.size()) {
            r.append(2 * k, '\\'); // before the closing quote
            break;
        }
        // One backslash and a quote become three backslashes and a quote, which readArgument
        // halves back to one and a literal quote.
        if (arg[i + k] == '"') {
            r.append(2 * k + 1, '\\');
            r += '"';
        } else {
            r.append(k, '\\');
            r += arg[i + k];
        }
        i += k + 1;
    }
    r += '"';
    return r;
}

std::string buildArguments(const std::vector<std::string>& args, bool alwaysQuote)
{
    std::string r;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            r += ' ';
        r += quoteArgument(args[i], alwaysQuote);
    }
    return r;
}

std::optional<std::string> buildCommandLine(std::string_view program, const std::vector<std::string>& args)
{
    if (program.find('"') != std::string_view::npos)
        return std::nullopt;
    // Backslashes in the program are not doubled, even at its end, because splitCommandLine takes
    // them literally up to the next quote.
    std::string r = "\"" + std::string(program) + "\"";
    if (!args.empty())
        r += ' ' + buildArguments(args);
    return r;
}

} // namespace platform
