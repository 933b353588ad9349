// A helper program started by a test, talked to over its standard input
// and output, for tests that need a second process.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platformtest {

class Child {
public:
    // helper = the name below INKVALE_TEST_HELPER_DIR, e.g. "platform_fileholder".
    Child(const std::string& helper, const std::vector<std::string>& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // One line of the child's output without the newline; "" at its end.
    std::string readLine();
    void writeLine(const std::string& line);
    // Closes the child's input (its cue to finish) and waits; the exit code.
    int finish();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

} // namespace platformtest
