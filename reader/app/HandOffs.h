// The reader's hand-offs to other programs: the user's browser and programs
// started with arguments.
#pragma once

#include <string>
#include <string_view>

namespace reader {

// The outside dictionary program takes its word through its window.
constexpr unsigned DICTIONARY_LOOKUP_MESSAGE = 2023;

// The shell's command line for a file extension (".htm") and verb (empty:
// the type's default verb, else "open" when there is one, else the first).
bool findShellCommand(const std::string& extension, std::string& verb, std::string& fileType,
                      std::string& commandLine);
// An http or https address (the scheme in any case) with something after it.
bool isWebAddress(std::string_view address);
// The program of a command line: the quoted first part, or up to the first blank.
std::string commandLineProgram(const std::string& commandLine);

} // namespace reader
