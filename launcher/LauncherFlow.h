// The launcher's run for one file: the registration switches, the book
// test, the choice between the reader on the PC and a handheld, the
// remembered choice, and the hand-over to the reader or the handheld.
#pragma once

#include "foundation/palm/Destination.h"
#include "foundation/containers/Storage.h"
#include "foundation/text/String.h"
#include "launcher/RapiTransfer.h"

#include <string>

namespace launcher {

class DialogThread;

// What the run asks of the world; the program uses these, tests replace
// some of them.
class LauncherServices {
public:
    virtual ~LauncherServices() = default;
    virtual bool askBookFile(foundation::String& path);
    virtual int registerLauncher();
    virtual int unregisterLauncher();
    virtual bool isBookFile(const foundation::String& path);
    virtual void runPreviousHandler(const foundation::String& path);
    virtual bool buildDestinations(foundation::Storage<foundation::Destination>& list);
    virtual bool findReader();
    virtual bool ctrlDown();
    virtual int32_t showMessage(uint32_t captionId, uint32_t textId, uint32_t flags);
    virtual bool openInReader(const foundation::String& argument);
    virtual void dispatchToDestination(int32_t platformId, const foundation::String& path, DialogThread* dialog);

private:
    // The remote-API copy keeps the device's book folder for the run.
    RapiTransfer rapi_;
};

// The exit code of one run with the command line (the whole text after the
// program name, ANSI page).
int runLauncher(const std::string& commandLine, LauncherServices& services);
// The same with the command line as a String: a name the ANSI page cannot
// spell comes as UTF-16 text and stays so in every hand-over.
int runLauncher(const foundation::String& commandLine, LauncherServices& services);
// The program's UTF-8 command line: ANSI text when the page holds it
// whole, else UTF-16.
foundation::String commandLineText(const std::string& utf8);

// The command line from the program's arguments: joined by one blank,
// leading blanks skipped.
std::string commandLineOf(int argc, char** argv);

bool isBookFile(const foundation::String& path);
bool findReader();
// Starts the reader with the argument text after its quoted path; false
// and nothing started when "PCReaderFullName" is missing (or unusable).
bool openInReader(const foundation::String& argument);
// The open-file dialog for a book, starting in "LastDir", which it updates.
bool askBookFile(foundation::String& path);
// The path in double quotes; false when it holds a quote itself.
bool quotedPath(const foundation::String& path, foundation::String& out);

// The current user's launcher values ("RedirectLastPlatform" ...).
bool readUserValue(const char* name, foundation::String& out);
void writeUserValue(const char* name, const foundation::String& value);

} // namespace launcher
