// Where the reader's files are: the install folder (the program and its
// resource files) and the per-user application-data folder "Inkvale Reader"
// (stores, the interaction log, generated pages). Owns the two resource
// files opened at start. Path accessors answer true when the path is good.
#pragma once

#include "foundation/text/String.h"
#include "foundation/stores/RezFile.h"

namespace foundation {

class AppFiles {
public:
    // Both folders end in the separator their text already uses ('/' when
    // it has none). The application-data folder is made; then the resource
    // files are opened (a missing one simply stays closed).
    explicit AppFiles(const String& installFolder);
    ~AppFiles();
    AppFiles(const AppFiles&) = delete;
    AppFiles& operator=(const AppFiles&) = delete;

    void openResourceFiles();

    // folder + fileName, keeping the folder's separator; true when ok.
    static bool joinPath(const String& folder, String& out, const char* fileName);
    // perUserFolder (or, when null, the Windows folder) + "Inkvale Reader"
    // and a separator; true when ok.
    static bool appDataFolderFrom(const String* perUserFolder, String& out);
    // Appends ASCII text in the String's own encoding (UTF-16 or bytes).
    static void appendAscii(String& out, const char* text);

    bool commonRezPath(String& out) const { return joinPath(installFolder, out, "InkvaleCommonRez.prc"); }
    bool commonImagesPath(String& out) const { return joinPath(installFolder, out, "InkvaleCommonImages.prc"); }
    bool dropCapsFontPath(String& out) const { return joinPath(installFolder, out, "lettrines.prc"); }
    bool bitmapFontPath(String& out) const { return joinPath(installFolder, out, "zevotype.prc"); }
    bool helpBookPath(String& out) const { return joinPath(installFolder, out, "zevohelp.prc"); }
    bool interactionLogPath(String& out) const { return joinPath(appDataFolder, out, "zevobook.ktl"); }
    bool globalStorePath(String& out) const
    {
        return joinPath(appDataFolder, out, "KTQ_global_configuration.ktq");
    }
    bool libraryPagePath(String& out) const { return joinPath(appDataFolder, out, "InkvaleAutogenLibrary.ktg"); }
    bool bookmarkListPagePath(String& out) const
    {
        return joinPath(appDataFolder, out, "InkvaleAutogenBookmarkList.ktg");
    }
    bool aboutPagePath(String& out) const { return joinPath(appDataFolder, out, "InkvaleAutogenAboutBox.ktg"); }
    bool cartPagePath(String& out) const { return joinPath(appDataFolder, out, "InkvaleAutogenCart.ktg"); }
    bool interactionsPagePath(String& out) const
    {
        return joinPath(appDataFolder, out, "InkvaleAutogenInteract.ktg");
    }
    // "Arial" in the ANSI code page; true when ok.
    static bool defaultFontName(String& out);
    // Deletes "InkvaleAutogen*.ktg" in the application-data folder, where
    // the pages are written.
    void deleteGeneratedPages();

    RezFile strings;
    RezFile images;
    String installFolder;
    String appDataFolder;
};

} // namespace foundation
