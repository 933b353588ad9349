// Opening a document, an address or a program the way the desktop's shell
// does: through the association of a file's extension in HKCR, else through
// the desktop's own opener ("xdg-open"). Every program is started with an
// argument vector; no text ever reaches a shell.
#pragma once

#include "platform/system/Paths.h"
#include "platform/system/Process.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The association of an extension (".htm"), 1252 texts: the extension's
// file type, the verb and that verb's command line. An empty verb becomes
// the type's default verb, else "open" when the type has it, else its
// first verb (a name of at most 260 bytes); a verb given is used as it is.
// False when a key is missing or the type has no verb.
bool findShellCommand(std::string_view extension, std::string& verb, std::string& fileType,
                      std::string& commandLine);

// Opens target (1252): an address with a scheme ("http:", "mailto:") goes
// to the desktop's opener; an existing file goes to the command line of its
// extension's association, split into its program and arguments, with "%1"
// replaced by the path (the path last when the line names no "%1"), else to
// the desktop's opener. False for a file that does not exist or when no
// program could be started.
bool shellOpen(std::string_view target);
// The same, answering the program it started (not valid when none), so
// that a caller can end that program, and only it, later.
Process shellOpenProcess(std::string_view target);

// A program file (a bare name is looked for in PATH) starts with args (1252
// texts); anything else is opened as a document as shellOpen does, its
// arguments unused. False when nothing was started.
bool shellExecute(const PathArg& file, const std::vector<std::string>& args);

// Starts a command line (1252, split as a command line is) with path as
// one argument: in place of every "%1" in its words, else after them. False
// when the line is empty or the program could not be started.
bool startCommandWithPath(std::string_view commandLine, const PathArg& path);

// A regular file that the user may run (links followed).
bool isProgramFile(const PathArg& path);

} // namespace platform
