// The decision table of the launcher over the number of destinations, the
// send-to-handheld switch, the remembered choice and the Ctrl key.
#include "launcher/AnsiText.h"
#include "launcher/LauncherFlow.h"

#include "foundation/ui/DialogHelpers.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/shell/RegistryString.h"
#include "foundation/shell/ShellHelpers.h"
#include "launcher/ChoiceDialog.h"
#include "launcher/Destinations.h"
#include "launcher/EpocClient.h"
#include "launcher/PathText.h"
#include "launcher/PendraPackage.h"
#include "launcher/ProgressDialog.h"
#include "launcher/Registration.h"
#include "launcher/Resources.h"
#include "platform/system/Registry.h"
#include "platform/system/Text.h"
#include "platform/Window.h"
#include "platform/controls/ControlTypes.h"

#include <memory>

namespace launcher {

using foundation::Destination;
using foundation::Storage;
using foundation::String;
using platform::RegistryHive;
using platform::RegistryKey;

namespace {

// Takes one command line from text to action: it handles the registration switches, tests whether
// the path is a book, and then opens it in the PC reader or sends it to a handheld. runLauncher
// wraps runSteps, which makes the decisions and reaches dialogs, reader and devices mostly through
// LauncherServices, whose default methods forward to the free functions here. Choices made in the
// dialog are kept as user registry values and steer the next run. Text stays in the ANSI page or
// in UTF-16, as it came, through each hand-over.
constexpr uint32_t kReadExisting = 41; // read, open existing, share read

// A value that is missing or cannot be read counts as no.
bool userValueIsYes(const char* name)
{
    String v;
    return readUserValue(name, v) && v.equalsNoCase("yes");
}

void writeYesNo(const char* name, bool yes)
{
    writeUserValue(name, ansiString(yes ? "yes" : "no"));
}

// Folds only A to Z, by adding 32 ('R' 82 becomes 'r' 114), so the result does not depend on the
// locale and the bytes of UTF-8 characters must match exactly.
bool equalsNoCaseAZ(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Steps 2 and 3 of the table: the progress dialog around a dispatch.
void dispatchWithProgress(LauncherServices& services, int32_t platformId, const String& path)
{
    ProgressDialog progress(loadString(9), loadString(11));
    const bool up = progress.start(nullptr);
    // A dialog that did not start is passed as null, and the dispatch runs without progress
    // display.
    services.dispatchToDestination(platformId, path, up ? &progress : nullptr);
    progress.close();
}

// A path holding a double quote cannot be put on the reader's command line;
// the user is told the book cannot be opened instead of nothing happening.
void openQuotedInReader(LauncherServices& services, bool pathQuotes, const String& quoted)
{
    // quoted holds text only when pathQuotes is true, so it must not be used otherwise.
    if (pathQuotes)
        services.openInReader(quoted);
    else
        services.showMessage(9, 15, platform::MB_ICONERROR);
}

} // namespace

bool readUserValue(const char* name, String& out)
{
    RegistryKey key;
    return RegistryKey(RegistryHive::CurrentUser).openKey(kReaderKey, key) == 0 &&
           foundation::readRegistryString(key, name, out);
}

// A failure is not reported; the choice is then simply not remembered.
void writeUserValue(const char* name, const String& value)
{
    RegistryKey key;
    if (RegistryKey(RegistryHive::CurrentUser).createKey(kReaderKey, key) == 0)
        foundation::writeRegistryString(key, name, value);
}

std::string commandLineOf(int argc, char** argv)
{
    // The arguments "My" and "Book.prc" become "My Book.prc", so a path with a blank that came
    // unquoted is whole again. The program name at index 0 is left out.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line.push_back(' ');
        line += argv[i];
    }
    const size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

// The database header decides, not the file extension: type and creator must match as a pair. A
// file that cannot be opened as a database is no book.
bool isBookFile(const String& path)
{
    std::unique_ptr<foundation::PalmDatabase> db(foundation::openPalmDatabase(path, kReadExisting, 0, 0));
    if (!db)
        return false;
    uint32_t type = 0, creator = 0;
    db->headerInfo(nullptr, nullptr, nullptr, &type, &creator);
    return (creator == foundation::pdbTag("ZEVO") && type == foundation::pdbTag("BOOK")) ||
           (creator == foundation::pdbTag("REAd") && type == foundation::pdbTag("TEXt"));
}

// Tests only that the registry value can be read, not that the program it names exists.
bool findReader()
{
    String reader;
    RegistryKey key;
    return RegistryKey(RegistryHive::LocalMachine).openKey(kReaderKey, key) == 0 &&
           foundation::readRegistryString(key, "PCReaderFullName", reader);
}

bool quotedPath(const String& path, String& out)
{
    const std::u16string p = wideOf(path);
    // A quote inside the path would end the quoted argument early and split the rest into further
    // arguments.
    if (p.find(u'"') != std::u16string::npos)
        return false;
    // The result keeps the width of the input, so a UTF-16 path is not forced into the ANSI page.
    out = textLike(u"\"" + p + u"\"", isWide(path));
    return true;
}

// The argument goes on the command line as it is, so callers must quote paths themselves. True
// means the command was handed over; whether the program started is not examined.
bool openInReader(const String& argument)
{
    String reader;
    RegistryKey key;
    if (RegistryKey(RegistryHive::LocalMachine).openKey(kReaderKey, key) != 0 ||
        !foundation::readRegistryString(key, "PCReaderFullName", reader))
        return false;
    String command;
    if (!quotedPath(reader, command))
        return false;
    startCommandLine(utf8Of(command) + " " + utf8Of(argument));
    return true;
}

bool askBookFile(String& path)
{
    // The file dialog expects pairs of label and pattern, each ended by a zero. The zeros are
    // pushed singly because appending a literal stops at its first zero.
    std::string filter = loadText(107);
    filter.push_back('\0');
    filter += "*.PRC;*.PDB";
    filter.push_back('\0');
    filter += loadText(108);
    filter.push_back('\0');
    filter += "*.*";
    filter.push_back('\0');
    String filterText = ansiString(filter);
    String folder;
    readUserValue("LastDir", folder);
    if (!foundation::chooseFile(nullptr, nullptr, filterText, path, true, &folder))
        return false;
    // Stored only after a file was chosen, so a cancelled dialog leaves the remembered folder
    // alone.
    writeUserValue("LastDir", folder);
    return true;
}

// The launcher:: prefix is needed in these forwarders: the bare name would find the member itself
// and recurse without end.
bool LauncherServices::askBookFile(String& path) { return launcher::askBookFile(path); }
int LauncherServices::registerLauncher() { return launcher::registerLauncher(); }
int LauncherServices::unregisterLauncher() { return launcher::unregisterLauncher(); }
bool LauncherServices::isBookFile(const String& path) { return launcher::isBookFile(path); }
void LauncherServices::runPreviousHandler(const String& path) { launcher::runPreviousHandler(path); }
bool LauncherServices::buildDestinations(Storage<Destination>& list) { return launcher::buildDestinations(list); }
bool LauncherServices::findReader() { return launcher::findReader(); }
// The top bit of the state means the key is down now, which makes the signed value negative.
bool LauncherServices::ctrlDown() { return platform::getAsyncKeyState(platform::VK_CONTROL) < 0; }
bool LauncherServices::openInReader(const String& argument) { return launcher::openInReader(argument); }

int32_t LauncherServices::showMessage(uint32_t captionId, uint32_t textId, uint32_t flags)
{
    return launcher::showMessage(captionId, textId, flags);
}

// Passes the book to the handler for its platform. Nothing is returned: failures become messages,
// which runLauncher notices by their count. The dialog may be null, and some branches close it
// before handing over.
void LauncherServices::dispatchToDestination(int32_t platformId, const String& path, DialogThread* dialog)
{
    switch (platformId) {
    case foundation::PLATFORM_PALM:
        if (dialog)
            dialog->close();
        // Without a saved handler the book cannot reach the handheld; it is
        // a book all the same, so the copy failed rather than the file.
        if (!hasPreviousHandler())
            showMessage(9, 20, platform::MB_ICONERROR);
        else
            runPreviousHandler(path);
        return;
    case foundation::PLATFORM_QUILLOX: {
        String quoted;
        // The reader does this transfer itself: C:\a.prc is passed to it as /sendtopda=quillox
        // "C:\a.prc".
        if (quotedPath(path, quoted))
            openInReader(textLike(u"/sendtopda=quillox " + wideOf(quoted), isWide(quoted)));
        else
            showMessage(9, 15, platform::MB_ICONERROR);
        return;
    }
    case foundation::PLATFORM_PENDRA:
        if (dialog)
            dialog->close();
        sendToPendra(path);
        return;
    case foundation::PLATFORM_CE:
    case foundation::PLATFORM_CASIO:
        // The same rapi_ object serves each such transfer of the run, because it keeps the
        // device's book folder.
        rapi_.transfer(platformId, path, dialog);
        return;
    case foundation::PLATFORM_PSION:
        transferToPsion(path, dialog);
        return;
    case foundation::PLATFORM_NOKIA:
        transferToNokia(path, dialog);
        return;
    default:
        if (dialog)
            dialog->close();
        showMessage(9, 20, platform::MB_ICONERROR);
        return;
    }
}

// The text must already be in the ANSI page; UTF-8 goes through commandLineText() first.
int runLauncher(const std::string& commandLineText, LauncherServices& services)
{
    return runLauncher(ansiString(commandLineText), services);
}

String commandLineText(const std::string& utf8)
{
    const std::string ansi = platform::utf8ToAnsi(utf8);
    // Equal text after the round trip proves that the page holds each character; otherwise the
    // UTF-16 form keeps the name intact.
    if (platform::ansiToUtf8(ansi) == utf8)
        return ansiString(ansi);
    return stringOfWide(platform::utf8ToUtf16(utf8));
}

namespace {

// Declared ahead because runLauncher calls it before its definition below.
int runSteps(const String& commandLineGiven, LauncherServices& services);

} // namespace

int runLauncher(const String& commandLine, LauncherServices& services)
{
    // A failure the user was shown (a copy that did not reach the handheld,
    // a book that cannot be opened) ends the run non-zero, however the
    // steps ended.
    const uint32_t before = failuresShown();
    const int code = runSteps(commandLine, services);
    // A Psion copy that fails shows a message while runSteps still returns 0; the changed count
    // turns that into 1. A code that is already non-zero is kept.
    return code == 0 && failuresShown() != before ? 1 : code;
}

namespace {

int runSteps(const String& commandLineGiven, LauncherServices& services)
{
    // A copy of its own, since askBookFile() writes the chosen path into it when no command line
    // was given.
    String commandLine(commandLineGiven);
    if (commandLine.isEmpty() && !services.askBookFile(commandLine))
        return 1;
    // UTF-8 keeps the ASCII switches and blanks as they are and loses
    // nothing of a name the ANSI page cannot spell.
    const bool wide = isWide(commandLine);
    std::string line = utf8Of(commandLine);
    // The switch must be the whole line; with text after it, the line is treated as a path.
    if (equalsNoCaseAZ(line, "/register") || equalsNoCaseAZ(line, "/regserver"))
        return services.registerLauncher();
    if (equalsNoCaseAZ(line, "/unregister") || equalsNoCaseAZ(line, "/unregserver"))
        return services.unregisterLauncher();

    bool sendToHandheld = false;
    // The 11 characters include the blank, so "/sendtopda" alone, with 10, is taken for a path.
    // "/SendToPda  C:\A.prc " leaves "C:\A.prc" after the trim.
    if (line.size() >= 11 && equalsNoCaseAZ(line.substr(0, 11), "/sendtopda ")) {
        line.erase(0, 11);
        const size_t first = line.find_first_not_of(" \t\r\n");
        const size_t last = line.find_last_not_of(" \t\r\n");
        line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
        sendToHandheld = true;
    }
    const String path = textLike(platform::utf8ToUtf16(line), wide);
    // Other files go to the program that handled them before, and the run still counts as a
    // success.
    if (!services.isBookFile(path)) {
        services.runPreviousHandler(path);
        return 0;
    }

    Storage<Destination> destinations;
    if (!services.buildDestinations(destinations))
        return 1;
    const bool readerMissing = !services.findReader();
    // Without a reader on the PC the handheld is preferred, whatever was remembered.
    const bool preferHandheld = userValueIsYes("RedirectLastToPda") || readerMissing;
    const bool doNotShow = userValueIsYes("RedirectDoesNotShow");
    String lastPlatform;
    if (!readUserValue("RedirectLastPlatform", lastPlatform))
        lastPlatform.clear();
    const uint32_t n = destinations.count();

    String quoted;
    const bool pathQuotes = quotedPath(path, quoted);

    if (n == 0 && sendToHandheld) {
        services.showMessage(9, 5, platform::MB_ICONINFORMATION);
        return 1;
    }
    // With one destination and no other way to go there is nothing to ask, so the dialog is
    // skipped even when Ctrl is held.
    if (n == 1 && (sendToHandheld || readerMissing)) {
        dispatchWithProgress(services, destinations.get(0)->platformId, path);
        return 0;
    }
    // Holding Ctrl brings the dialog back for a user who once chose not to see it.
    if (doNotShow && !services.ctrlDown()) {
        if (sendToHandheld || preferHandheld) {
            // The remembered handheld has nowhere to go.
            if (n == 0) {
                services.showMessage(9, 5, platform::MB_ICONINFORMATION);
                return 1;
            }
            // The first destination stands in when the remembered name matches none, for instance
            // because that handheld is no longer listed.
            const Destination* chosen = destinations.get(0);
            for (uint32_t i = 0; i < n; ++i) {
                String name(destinations.get(i)->displayName);
                if (name.equalsNoCaseString(lastPlatform)) {
                    chosen = destinations.get(i);
                    break;
                }
            }
            dispatchWithProgress(services, chosen->platformId, path);
        } else {
            openQuotedInReader(services, pathQuotes, quoted);
        }
        return 0;
    }

    ChoiceDialog choice(destinations, preferHandheld, sendToHandheld, lastPlatform, doNotShow, loadString(1),
        loadString(9));
    // From here on each return must close the dialog.
    if (!choice.start(nullptr))
        return 1;
    choice.waitForAnswer();
    // Leaves before the writes below, so a cancel changes no remembered choice.
    if (choice.answerCancelled()) {
        choice.close();
        return 0;
    }
    const bool toHandheld = choice.handheldChosen();
    // Written before the hand-over, so the choice is remembered even if the transfer then fails.
    writeYesNo("RedirectLastToPda", toHandheld);
    writeYesNo("RedirectDoesNotShow", choice.doNotShow());
    if (!toHandheld) {
        choice.close();
        openQuotedInReader(services, pathQuotes, quoted);
        return 0;
    }
    const int32_t platformId = choice.chosenPlatform();
    for (uint32_t i = 0; i < n; ++i)
        if (destinations.get(i)->platformId == platformId) {
            // The display name is stored, not the number, because the run without a dialog looks
            // the handheld up by name.
            writeUserValue("RedirectLastPlatform", destinations.get(i)->displayName);
            break;
        }
    // This range test relies on the order of the platform numbers from PLATFORM_CE to
    // PLATFORM_NOKIA. For these the choice dialog stays up and turns into the progress display.
    if (platformId >= foundation::PLATFORM_CE && platformId <= foundation::PLATFORM_NOKIA) {
        choice.setText(loadString(11));
        choice.switchToProgress();
    }
    services.dispatchToDestination(platformId, path, &choice);
    choice.close();
    return 0;
}

} // namespace

} // namespace launcher
