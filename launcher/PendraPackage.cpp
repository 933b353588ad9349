/*
 * Wraps a book in a device package and puts it in the desktop manager's contents folder.
 * sendToPendra drives the work: it finds the folders in the registry, derives the package's path
 * from the book's name, has the package built there and tells the user the outcome. buildPackage
 * takes the size and write time from the directory entry, fills the numbered items, and only then
 * loads the book as the payload and writes the file.
 */
#include "launcher/PendraPackage.h"

#include "foundation/system/DateTime.h"
#include "foundation/files/File.h"
#include "foundation/files/FilePath.h"
#include "foundation/files/SpecialFolders.h"
#include "foundation/shell/ShellHelpers.h"
#include "launcher/AnsiText.h"
#include "launcher/PathText.h"
#include "launcher/Resources.h"
#include "launcher/SebPackage.h"
#include "platform/controls/ControlTypes.h"
#include "platform/system/FileFind.h"
#include "platform/system/Registry.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace launcher {

using foundation::String;
using platform::RegistryHive;
using platform::RegistryKey;

namespace {

constexpr uint32_t kReadExisting = 41; // read, open existing, share read

int setBytes(Package& p, uint32_t number, const char* key, const void* value, uint32_t length, uint16_t type)
{
    // The key's length counts its ending NUL, so "_SIZE" is passed with length 6.
    return p.setItem(number, key, uint32_t(std::strlen(key) + 1), value, length, type);
}

int setNumber(Package& p, uint32_t number, const char* key, uint32_t value, uint16_t type)
{
    // The number is stored low byte first whatever the host's order: 0x00012345 becomes 45 23 01
    // 00.
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return setBytes(p, number, key, b, 4, type);
}

int setText(Package& p, uint32_t number, const char* key, const std::string& text, uint16_t type)
{
    // The ending NUL is part of the value, so an empty text still makes an item of one byte.
    return setBytes(p, number, key, text.c_str(), uint32_t(text.size() + 1), type);
}

bool readWhole(const String& path, uint32_t size, std::vector<uint8_t>& out)
{
    foundation::File file;
    if (!file.open(path, kReadExisting, 0))
        return false;
    try {
        // The size comes from the file, so a book too large for memory is reported as a failed
        // read instead of throwing out of the send.
        out.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Fewer bytes than the directory entry promised is a failure, as when the file shrank in
    // between. An empty book passes without a read.
    return size == 0 || file.read(out.data(), size) == size;
}

// A folder value, whatever script its name is in.
bool readFolder(const RegistryKey& key, const char* name, String& out)
{
    const std::optional<std::string> folder = key.queryPath(name);
    if (!folder)
        return false;
    foundation::assignSystemPath(out, *folder);
    return out.isOk();
}

} // namespace

bool buildPackage(const String& bookPath, const String& packagePath, bool withPicture)
{
    const std::u16string wide = wideOf(bookPath);
    // The path is split as UTF-16 and only the pieces are converted to ANSI bytes, which the
    // package items hold.
    const std::string title = ansiBytes(stringOfWide(fileNameOf(wide, false)));
    const std::string extension = ansiBytes(stringOfWide(extensionOf(wide)));

    platform::FileFinder finder;
    platform::FindData found;
    if (!finder.first(foundation::toPathArg(bookPath), found))
        return false;
    finder.close();
    const uint32_t size = uint32_t(found.size);
    bool fits = false;
    const uint32_t written = foundation::DateTime::fromValue(found.lastWriteTime).toUnixSeconds(&fits);
    // The items have 32 bits for a time, so a write time that does not fit ends the build before a
    // package is made.
    if (!fits)
        return false;
    const uint32_t now = foundation::currentFileTime().toUnixSeconds(nullptr);

    std::unique_ptr<Package> p = Package::create("Inkvale", title, extension);
    if (!p)
        return false;
    // Without the picture, the item is still set, to a single zero byte.
    const std::vector<uint8_t> picture = withPicture ? packagePicture() : std::vector<uint8_t>(1, 0);
    const uint8_t one = 1;
    // The results are or-ed together, so one check after the last item catches a nonzero result
    // from any of them.
    int failed = setBytes(*p, 0, "_ICON", picture.data(), uint32_t(picture.size()), 3);
    failed |= setNumber(*p, 0, "_SIZE", size, 3);
    failed |= setText(*p, 1, "_SEC", "", 3);
    failed |= setNumber(*p, 2, "_MIN_OS", 0, 3);
    failed |= setNumber(*p, 3, "_MOD_CNT", now, 0x8003);
    failed |= setNumber(*p, 4, "_MODH_CNT", 0, 0x8003);
    failed |= setBytes(*p, 5, "_BKUP", &one, 1, 0x8001);
    failed |= setNumber(*p, 6, "_KPXVER", 0, 3);
    // These three items carry the book's own write time; the time of sending goes into "_MOD_CNT"
    // alone.
    failed |= setNumber(*p, 7, "_PUB_REV", written, 3);
    failed |= setNumber(*p, 8, "_CDATE", written, 3);
    failed |= setNumber(*p, 9, "_TDATE", written, 0x8003);
    failed |= setNumber(*p, 10, "_TSEQID", 0, 0x8003);
    failed |= setText(*p, 11, "_TINCAR", "", 0x8003);
    failed |= setText(*p, 12, "_TZDQID", "0000-0000-0000", 0x8003);
    failed |= setText(*p, 13, "_PUB", "Inkvale", 3);
    failed |= setText(*p, 14, "_NAME", title, 3);
    failed |= setText(*p, 15, "_ITXT", title, 1);
    failed |= setText(*p, 16, "_PROXY", "Inkvale!ZevoReader!vzp", 1);
    failed |= setText(*p, 17, "_LCAT", "INKVALE", 0x8001);
    failed |= setText(*p, 18, "_EXT", extension, 3);
    failed |= setText(*p, 19, "_PERM", "", 3);
    if (failed)
        return false;

    // A package of part of a book would put a broken book on the device.
    std::vector<uint8_t> payload;
    if (!readWhole(bookPath, size, payload))
        return false;
    p->setPayload(std::move(payload));
    return writePackage(packagePath, *p) == PACKAGE_WRITTEN;
}

bool findPendraContentsDirectory(String& contents, String& installed)
{
    RegistryKey root;
    if (RegistryKey(RegistryHive::CurrentUser).openKey("Software\\Corvane\\Pendra", root) != 0)
        return false;
    std::vector<std::string> versions;
    std::string name;
    // The names stay in the order the registry lists them. They are not compared as versions, so
    // "last" below means last listed.
    for (uint32_t i = 0; root.enumKey(i, name) == 0; ++i)
        versions.push_back(name);
    RegistryKey config;
    bool opened = false;
    // Counts back from the end: with three subkeys it tries index 2, then 1; with one it tries
    // only index 0, and with none nothing is opened and the search fails.
    for (size_t back = 1; back <= 2 && back <= versions.size() && !opened; ++back)
        opened = root.openKey(versions[versions.size() - back] + "\\Config", config) == 0;
    // Both folders must be readable. contents may already be filled when the second read fails, so
    // the outputs count only when the result is true.
    return opened && readFolder(config, "Contents Directory", contents) &&
           readFolder(config, "Installed Directory", installed);
}

String makePackagePath(const String& bookPath, const String& contents)
{
    // The copy number is removed from a copy, because bookPath must go on naming the real file.
    // With no copy number to remove, "C:\Books\Novel.prc" and the folder "D:\Out" give
    // "D:\Out\Novel.seb".
    String stripped(bookPath);
    foundation::stripCopyNumber(stripped);
    std::u16string path = wideOf(contents);
    path += u'\\';
    path += fileNameOf(wideOf(stripped), false);
    path += u".seb";
    return stringOfWide(path);
}

void sendToPendra(const String& bookPath)
{
    String contents, installed;
    if (!findPendraContentsDirectory(contents, installed)) {
        showMessage(9, 17, platform::MB_ICONERROR);
        return;
    }
    // The package is built straight under its final name in the contents folder, so the success
    // message appears only after the write has been reported complete.
    if (buildPackage(bookPath, makePackagePath(bookPath, contents), true))
        showMessage(9, 19, platform::MB_OK);
    else
        showMessage(9, 20, platform::MB_ICONERROR);
}

} // namespace launcher
