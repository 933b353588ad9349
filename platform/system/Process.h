// Starting programs and the Windows command-string rules. Programs are
// started with an argument vector (posix_spawn, never a shell); a command
// string from a caller or from outside is split by the rules a Windows
// program's start-up code uses, so no text ever reaches a shell.
#pragma once

#include "platform/system/Paths.h"
#include "platform/system/WaitResults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A started program. Closing the handle (or destroying it) neither waits
// for the program nor stops it; the system's record of it is collected when
// it ends.
class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool valid() const { return pid_ > 0; }
    int pid() const { return pid_; }

    // WAIT_OBJECT_0 when the program has ended, WAIT_TIMEOUT when it still
    // runs after ms (INFINITE: no limit), WAIT_FAILED without a program.
    uint32_t wait(uint32_t ms);
    // The exit code, STILL_ACTIVE while it runs; a program ended by signal
    // n gives 128 + n. False without a program.
    bool exitCode(uint32_t& code);
    // Ends the program if it still runs and waits for it; false when it had
    // already ended or cannot be ended.
    bool terminate();
    void close();

private:
    friend Process startProcessShown(const std::string&, const std::vector<std::string>&, int32_t);
    bool reap(bool block);

    int pid_ = -1;
    int pidFd_ = -1;
    bool ended_ = false;
    uint32_t code_ = 0;
};

// Starts program (1252 or UTF-16 path; a bare name is looked up in PATH)
// with args (1252 texts, converted to UTF-8) after it. An invalid handle
// with the last error set when it cannot start: ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, or ERROR_INVALID_PARAMETER for a text with a NUL.
Process startProcess(const PathArg& program, const std::vector<std::string>& args);
// The same with UTF-16 arguments, which reach the program losslessly.
Process startProcessWide(const PathArg& program, const std::vector<std::u16string>& args);
// The same with the program and the arguments already in the system's form.
Process startProcessOs(const std::string& program, const std::vector<std::string>& args);
// Starts program with a parameter string, split as the program would.
Process startWithParameters(const PathArg& program, std::string_view parameters);
// The same with the show command the program's main window is to take
// (SW_HIDE ...), as the Windows starters pass it; the program reads it
// with startupShowCommand.
Process startWithParameters(const PathArg& program, std::string_view parameters, int32_t showCommand);

// The show command the starter asked this program for; SW_SHOWNORMAL (1)
// when it gave none. It is never passed on to the programs this one starts.
int32_t startupShowCommand();
inline constexpr int32_t SW_SHOWNORMAL_COMMAND = 1;

// Splits parameters as a Windows program's start-up code does: blanks and
// tabs separate; "..." groups (a quote may open and close inside a word);
// 2n backslashes before a quote give n and the quote groups, 2n+1 give n and
// a literal quote; other backslashes are literal; "" inside a quoted part is
// a literal quote that ends the part.
std::vector<std::string> splitArguments(std::string_view parameters);
// A whole command line: the program first (up to the next quote when it
// starts with one, else up to a blank, backslashes literal), then the
// arguments as above. An empty text gives an empty vector.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// One argument as splitArguments reads it back: quoted when it is empty or
// holds a blank, tab, newline or quote, or always with alwaysQuote (paths).
std::string quoteArgument(std::string_view arg, bool alwaysQuote = false);
// Arguments joined by blanks, each through quoteArgument.
std::string buildArguments(const std::vector<std::string>& args, bool alwaysQuote = false);
// The program (always quoted) and its arguments; nullopt when the program
// holds a quote, which the first-word rule cannot carry.
std::optional<std::string> buildCommandLine(std::string_view program, const std::vector<std::string>& args);

namespace testing {
// How many programs this process has started so far (tests that check
// that nothing starts compare two readings).
uint64_t processesStarted();
} // namespace testing

} // namespace platform
