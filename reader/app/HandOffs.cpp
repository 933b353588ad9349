/*
 * Hands addresses and words to other programs. An address goes through openInBrowser, which admits
 * only web addresses, looks up the program registered for ".htm" and passes both to
 * startExternalProgram. That method also serves other callers: it either gives a word to a running
 * dictionary window or starts a program with arguments. Registry calls here return nonzero on
 * failure, so a true result from openKey means the key was not opened.
 */
#include "reader/app/HandOffs.h"

#include "reader/app/AnsiBytes.h"
#include "reader/app/ReaderController.h"
#include "reader/app/ReaderFrame.h"

#include "foundation/ByteString.h"
#include "platform/Message.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/Window.h"

#include <string_view>

namespace reader {

// Goes from extension to file type to command, for example ".htm" to "htmlfile" to
// "htmlfile\Shell\open\command". The outputs are filled along the way, so after a false result
// verb and fileType may already have changed.
bool findShellCommand(const std::string& extension, std::string& verb, std::string& fileType, std::string& commandLine)
{
    const platform::RegistryKey classes(platform::RegistryHive::ClassesRoot);
    platform::RegistryKey key;
    if (classes.openKey(extension, key))
        return false;
    std::optional<std::string> type = key.queryString("");
    if (!type || type->empty())
        return false;
    fileType = *type;
    platform::RegistryKey shell;
    if (classes.openKey(fileType + "\\Shell", shell))
        return false;
    // A verb given by the caller is used as it is. An empty one is replaced by the choice made
    // here, which the caller gets back.
    if (verb.empty()) {
        std::optional<std::string> standard = shell.queryString("");
        platform::RegistryKey open;
        if (standard && !standard->empty())
            verb = *standard;
        else if (!shell.openKey("open", open))
            verb = "open";
        else if (shell.enumKey(0, verb) || verb.size() > 260)
            return false;
    }
    platform::RegistryKey command;
    if (shell.openKey(verb + "\\command", command))
        return false;
    std::optional<std::string> line = command.queryString("");
    if (!line)
        return false;
    commandLine = *line;
    return true;
}

std::string commandLineProgram(const std::string& commandLine)
{
    // The search starts at 1 to skip the opening quote, and end - 1 is the count between the
    // quotes. If the second quote is at 11, the 10 characters from 1 to 10 are taken; with no
    // second quote, all the rest is.
    if (!commandLine.empty() && commandLine[0] == '"') {
        const size_t end = commandLine.find('"', 1);
        return commandLine.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    // Without a blank, find gives npos and the whole line is the program.
    return commandLine.substr(0, commandLine.find(' '));
}

bool isWebAddress(std::string_view address)
{
    const auto startsNoCase = [&](std::string_view prefix) {
        if (address.size() <= prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

void ReaderController::openInBrowser(const foundation::ByteString& address)
{
    // The browser would open files and run other schemes' handlers too.
    if (!isWebAddress(address.view()))
        return;
    std::string verb, type, line;
    // Stays in use when no command is registered. When one is, only its program is taken, and the
    // address replaces the registered arguments.
    std::string program = "iexplore.exe";
    if (findShellCommand(".htm", verb, type, line))
        program = commandLineProgram(line);
    startExternalProgram(foundation::ByteString(program.data(), uint32_t(program.size())), address);
}

void ReaderController::startExternalProgram(const foundation::ByteString& programText,
                                            const foundation::ByteString& arguments)
{
    std::string program(programText.view());
    const std::string args(arguments.view());
    if (asciiEqualNoCase(program, "Petit Verbarium")) {
        // The dictionary is never started from here: without its window or without a word, the
        // call does nothing.
        platform::HWND dictionary = platform::findWindow(nullptr, "PETIT VERBARIUM 2001");
        // The text must be set first, since the posted message carries no word itself, only zeros.
        if (dictionary && !args.empty() && platform::setWindowText(dictionary, args.c_str()))
            platform::postMessage(dictionary, DICTIONARY_LOOKUP_MESSAGE, 0, 0);
        return;
    }
    if (asciiEqualNoCase(program, "%FEEDLOOM%")) {
        platform::RegistryKey key;
        if (!platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey("Software\\Inkvale\\Feedloom", key))
            if (std::optional<std::string> path = key.queryString("FEEDLOOM EXE"))
                program = *path;
    }
    // The other program should not start hidden behind a full-screen reader.
    if (canvas && canvas->window())
        platform::sendMessage(canvas->window(), MESSAGE_LEAVE_FULL_SCREEN, 0, 0);
    // Reached with an empty name when the caller or the registry gave one; full screen has been
    // left by then.
    if (program.empty())
        return;
    platform::Process started = platform::startWithParameters(program, args);
    started.close();
}

} // namespace reader
