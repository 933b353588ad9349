/*
 * Runs the modal dialog that turns one source file into a book, and the file chooser behind its
 * two browse buttons. The dialog procedure puts chosen paths into the edit fields, and OK reads
 * them back from there, so typed and browsed paths take the same way into expressPublish. The
 * chooser keeps its last folder in the registry and puts the process's current folder back
 * afterwards, because relative paths typed into the fields are resolved against it.
 */
#include "feedloom/app/ExpressPublishDialog.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/FeedloomDialogs.h"
#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/app/Resources.h"
#include "feedloom/pipeline/ExpressPublish.h"
#include "feedloom/pipeline/PublisherFiles.h"
#include "platform/system/Paths.h"
#include "feedloom/pipeline/ResourceData.h"
#include "foundation/ui/DialogHelpers.h"
#include "foundation/shell/RegistryString.h"
#include "foundation/resources/ResourceDialogs.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/MessageBox.h"
#include "platform/system/Files.h"
#include "platform/system/Registry.h"

#include <vector>

namespace feedloom {

using foundation::String;
using namespace platform;

namespace {

constexpr uint32_t PATH_CHARS = 512;
constexpr uint32_t STRING_ENTER_VALID_FILE = 10120;
constexpr uint32_t STRING_PUBLISHED = 29; // "Published: "
constexpr int32_t BITMAP_FOLDER_BUTTON = 30127; // "BTN_FOLDER"

// Pairs of text and pattern, each ended by a NUL; the literal's own closing NUL is the second one
// in a row, which ends the list.
const char SOURCE_FILTER[] = "Text Files (*.TXT)\0*.TXT\0HTML Files (*.htm, *.html)\0*.HTML;*.HTM\0"
                             "PRC Files (*.prc, *.pdb)\0*.PRC;*.PDB\0All Files (*.*)\0*.*\0";
const char BOOK_FILTER[] = "PRC Files (*.prc, *.pdb)\0*.PRC;*.PDB\0All Files (*.*)\0*.*\0";

// Reads up to 512 characters of a field: the buffer has one more for the NUL, and longer text is
// cut. The count leaves out the NUL, so an empty field gives an empty string.
std::string editText(HWND dialog, int32_t id)
{
    std::vector<char> buffer(PATH_CHARS + 1, '\0');
    const uint32_t n = getDlgItemText(dialog, id, buffer.data(), int32_t(buffer.size()));
    return std::string(buffer.data(), n);
}

void choose(HWND dialog, int32_t edit, const char* filter, bool open)
{
    String path;
    if (browseForFile(dialog, filter, path, open))
        setDlgItemText(dialog, edit, ansiBytes(path).c_str());
}

INT_PTR quickPublishProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        if (HBITMAP folder = foundation::resourceBitmap(resources::kBitmaps, resources::kBitmapCount,
                BITMAP_FOLDER_BUTTON)) {
            for (int32_t id : {1026, 1028}) {
                HWND button = getDlgItem(dialog, id);
                // The button shows the picture set by BM_SETIMAGE only with the BS_BITMAP style,
                // so the style is added first.
                setWindowLongPtr(button, GWL_STYLE, getWindowLongPtr(button, GWL_STYLE) | BS_BITMAP);
                sendMessage(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(folder));
            }
        }
        setFocus(getDlgItem(dialog, 1025));
        // 0 tells the dialog manager to leave the focus where it was just put; a nonzero result
        // would move it to the default control.
        return 0;
    }
    if (message != WM_COMMAND)
        return 0;
    switch (loWord(wParam)) {
    case 1026:
        choose(dialog, 1025, SOURCE_FILTER, true);
        return 1;
    case 1028:
        choose(dialog, 1027, BOOK_FILTER, false);
        return 1;
    case IDOK: {
        const std::string source = editText(dialog, 1025), book = editText(dialog, 1027);
        // A wrong entry keeps the dialog open for another try; nothing has been published at this
        // point.
        if (source.empty() || book.empty() || !fileExists(source.c_str())) {
            messageBox(dialog, ansiText("Feedloom"), loadString(STRING_ENTER_VALID_FILE), MB_OK | MB_ICONINFORMATION);
            return 1;
        }
        std::string error;
        std::vector<std::string> warnings;
        const bool published = expressPublish(source, book, &error, &warnings);
        for (const std::string& warning : warnings)
            logPublisherWarning(warning);
        if (published)
            messageBox(dialog, ansiText("Feedloom"),
                ansiText(ansiBytes(loadString(STRING_PUBLISHED)) + expressBookPath(fromCurrentFolder(book))),
                MB_OK | MB_ICONINFORMATION);
        else
            messageBox(dialog, ansiText("Feedloom"), ansiText("The eBook could not be published: " + error),
                MB_OK | MB_ICONERROR);
        // Reached after a failure too: the error box is shown first, then the dialog closes with
        // IDOK.
        endDialog(dialog, IDOK);
        return 1;
    }
    case IDCANCEL:
        endDialog(dialog, IDCANCEL);
        return 1;
    default:
        return 0;
    }
}

} // namespace

void showExpressPublishDialog(HWND parent)
{
    dialogBoxParam(nullptr, DIALOG_QUICK_PUBLISH, parent, &quickPublishProc, 0);
}

bool browseForFile(HWND owner, const char* filter, String& path, bool open)
{
    // The common file dialogs can change the process's current folder, so it is noted here and put
    // back before returning.
    const std::optional<std::string> before = currentDirectory();
    RegistryKey key;
    RegistryKey(RegistryHive::CurrentUser).createKey(FEEDLOOM_KEY, key);
    String last;
    foundation::readRegistryString(key, "LastOpenDir", last);
    const std::string folder = ansiBytes(last).substr(0, PATH_CHARS);
    std::vector<char> buffer(PATH_CHARS, '\0');
    OPENFILENAME ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = PATH_CHARS;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.Flags = open ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST : OFN_OVERWRITEPROMPT;
    const bool chosen = open ? getOpenFileName(&ofn) : getSaveFileName(&ofn);
    // Cleared before the result is looked at, so a cancelled dialog leaves no earlier path behind.
    path.clear();
    if (chosen) {
        path = ansiText(buffer.data());
        // The folder with a trailing separator of the path's own kind.
        std::string folder(parentOf(buffer.data()));
        if (!folder.empty() && !isPathSeparator(folder.back()))
            folder += separatorOf(buffer.data());
        key.setString("LastOpenDir", folder);
    }
    if (before)
        setCurrentDirectory(PathArg::native(*before));
    return chosen;
}

} // namespace feedloom
