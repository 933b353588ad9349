// The walk keeps a stack of listings, one per folder entered, beside the
// path length at which each folder's entries are appended. Files that do not
// open as books are passed over; only a memory failure stops a search.
#include "reader/app/pages/DiskSearch.h"

#include "reader/app/support/AnsiBytes.h"

#include "foundation/text/CodePage.h"
#include "foundation/files/FilePath.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/shell/RegistryString.h"
#include "foundation/files/SpecialFolders.h"
#include "foundation/stores/AnnotationStore.h"
#include "platform/system/Registry.h"
#include "reader/engine/Book.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/Location.h"

#include <cstring>

namespace reader {

namespace {

// Read, open existing, share read.
constexpr uint32_t READ_FLAGS = 41;
// Inclusive bound: a book of type 767 still goes into the title index, one of type 768 does not.
constexpr int32_t TITLE_INDEX_LAST_TYPE = 767;


bool anyNoCase(const std::vector<std::string>& list, std::string_view name)
{
    for (const std::string& s : list)
        if (asciiEqualNoCase(s, name))
            return true;
    return false;
}

// Text after the last dot, so "a.b.prc" gives "prc". A name without a dot gives an empty view. The
// view points into name and must not outlive it.
std::string_view extensionOf(std::string_view name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Joins two bytes, low byte first, into one UTF-16 unit. i counts units, not bytes, and is not
// checked here: callers keep it below byteLength() / 2.
uint32_t unitAt(const foundation::String& path, uint32_t i)
{
    return uint32_t(path.data()[2 * i] | (path.data()[2 * i + 1] << 8));
}

// The separator the path uses ('/' when it has none).
uint32_t separatorOf(const foundation::String& path)
{
    // i stays one ahead of the unit read, so the unsigned counter stops at 0 without wrapping.
    for (uint32_t i = path.byteLength() / 2; i > 0; --i) {
        const uint32_t c = unitAt(path, i - 1);
        if (c == '/' || c == '\\')
            return c;
    }
    return '/';
}

// length is in bytes, as byteLength() gives it, not in units. The closing selectAll() undoes the
// range set for the cut.
void cutTo(foundation::String& path, uint32_t length)
{
    path.setRange(0, int32_t(length));
    path.truncateToRangeEnd();
    path.selectAll();
}

// path + separator (unless it ends in one) + name, as UTF-16.
void appendName(foundation::String& path, const std::u16string& name)
{
    const uint32_t units = path.byteLength() / 2;
    const uint32_t last = units ? unitAt(path, units - 1) : 0;
    if (last != '/' && last != '\\')
        path.appendChar(separatorOf(path));
    for (char16_t c : name)
        path.appendChar(c);
    path.selectAll();
}

bool toWide(foundation::String& path)
{
    if (path.kind() != foundation::KIND_UTF16 && !path.convert(foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16))
        return false;
    path.selectAll();
    return path.isOk();
}

// The lengths are compared first, so memcmp stays inside both buffers. Raw units are compared, so
// case matters.
bool sameUnits(const char16_t* a, uint32_t aCount, const foundation::String& wide)
{
    return aCount * 2 == wide.byteLength() && (aCount == 0 || std::memcmp(a, wide.data(), wide.byteLength()) == 0);
}

} // namespace

FolderWalk::FolderWalk(std::vector<std::string> skipped, std::vector<std::string> extensions)
    : skipped_(std::move(skipped)), extensions_(std::move(extensions))
{
}

FolderWalk::~FolderWalk() { close(); }

// pending_ must be cleared too: a first entry left in found_ would otherwise be handed out by the
// next walk.
void FolderWalk::close()
{
    for (auto& finder : finders_)
        finder->close();
    finders_.clear();
    lengths_.clear();
    pending_ = false;
}

bool FolderWalk::push(foundation::String& path)
{
    // The folder's length is noted before anything is appended, and the pattern is built in a
    // copy, so path itself goes on naming the folder.
    lengths_.push_back(path.byteLength());
    finders_.push_back(std::make_unique<platform::FileFinder>());
    foundation::String pattern(path);
    appendName(pattern, u"*");
    // Opening a listing already yields its first entry, which waits in found_ until next() takes
    // it. A listing that fails to open stays on the stack until next() gets no entry from it and
    // pops it.
    pending_ = finders_.back()->first(foundation::toPathArg(pattern), found_);
    return pending_;
}

void FolderWalk::pop(foundation::String& path)
{
    // The cut needs this folder's length, so it comes before the pops. Both stacks shrink together
    // because next() reads their tops as a pair.
    cutTo(path, lengths_.back());
    finders_.back()->close();
    finders_.pop_back();
    lengths_.pop_back();
}

bool FolderWalk::next(foundation::String& path, bool first)
{
    if (first) {
        close();
        if (!toWide(path))
            return true;
        push(path);
    }
    for (;;) {
        if (finders_.empty())
            return true;
        platform::FindData entry;
        bool got = false;
        if (pending_) {
            entry = std::move(found_);
            pending_ = false;
            got = true;
        } else {
            got = finders_.back()->next(entry);
        }
        // path may still hold the last match or a folder just left. After "C:\Books\a.prc" it is
        // cut back to "C:\Books" before "b.prc" is added, so the caller must hand the same path
        // back unchanged.
        cutTo(path, lengths_.back());
        // This listing is used up; the loop goes on with the parent's, whose finder kept its
        // place.
        if (!got) {
            pop(path);
            continue;
        }
        const uint32_t a = entry.attributes;
        const bool folder = (a & platform::FILE_ATTRIBUTE_DIRECTORY) && !(a & platform::FILE_ATTRIBUTE_HIDDEN) &&
                            !(a & platform::FILE_ATTRIBUTE_REPARSE_POINT);
        if (!folder) {
            if (!(a & platform::FILE_ATTRIBUTE_REPARSE_POINT) && anyNoCase(extensions_, extensionOf(entry.name))) {
                appendName(path, entry.wideName);
                // A failed append returns true, which the caller sees as the end of the walk.
                return !path.isOk();
            }
            continue;
        }
        // "." and ".." are refused whatever skipped_ holds, since entering them would lead the
        // walk back over itself.
        if (entry.name == "." || entry.name == ".." || anyNoCase(skipped_, entry.name))
            continue;
        appendName(path, entry.wideName);
        if (!path.isOk())
            return true;
        // The new listing becomes the top of the stack, so the subfolder's entries come before the
        // rest of this folder's.
        push(path);
    }
}

std::vector<foundation::String> bookSearchRoots()
{
    std::vector<foundation::String> roots;
    foundation::String folder;
    if (foundation::getMyEBooksFolder(folder))
        roots.push_back(folder);
    foundation::String installed;
    if (feedloomInstallationPath(installed) && !installed.isEmpty())
        roots.push_back(installed);
    return roots;
}

bool feedloomInstallationPath(foundation::String& out)
{
    platform::RegistryKey key;
    if (platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey("SOFTWARE\\Inkvale\\Feedloom", key) != 0)
        return false;
    return foundation::readRegistryString(key, "Installation path", out);
}

bool diskSearchBooks(foundation::AppFiles*, FoundBooks& out, uint32_t lowest, uint32_t highest,
                     const foundation::String* category, engine::TitleIndex* titleIndex)
{
    foundation::String wanted;
    if (category) {
        wanted = *category;
        wanted.selectAll();
        if (!toWide(wanted))
            return true;
    }
    // path is a copy of the root because the walk edits it in place.
    for (foundation::String path : bookSearchRoots()) {
        FolderWalk walk({".", "..", "windows", "program files"}, {"prc", "pdb"});
        for (bool first = true; !walk.next(path, first); first = false) {
            std::unique_ptr<foundation::PalmDatabase> database(
                foundation::openPalmDatabase(path, READ_FLAGS, 0, 0));
            if (!database)
                continue;
            int32_t type = -1, codePage = -1;
            uint16_t languagePair = engine::NO_LANGUAGE_PAIR;
            foundation::String name, title;
            // A true result means the header could not be read.
            if (engine::readBookListingInfo(*database, type, codePage, languagePair, &name, &title))
                continue;
            database.reset();
            // The index is fed before the range and category tests, so a book left out of the
            // result is still indexed.
            if (titleIndex) {
                if (type >= 0 && type <= TITLE_INDEX_LAST_TYPE) {
                    foundation::ByteString nameBytes;
                    if (!nameBytes.appendBytes(name.data(), name.byteLength()))
                        return true;
                    titleIndex->add(engine::fileLocationText(path), nameBytes, languagePair);
                }
                titleIndex->built = true;
            }
            // The cast makes a negative type huge: -1 becomes 4294967295, which lies above
            // ordinary ranges.
            if (uint32_t(type) < lowest || uint32_t(type) > highest)
                continue;
            if (category) {
                foundation::AnnotationStore store;
                // True means the store did not open; such a book cannot match a category and is
                // passed over.
                if (store.openForReading(path))
                    continue;
                uint32_t count = 0;
                const char16_t* units = store.category(&count);
                if (!units || !sameUnits(units, count, wanted))
                    continue;
            }
            try {
                out.paths.push_back(path);
                out.titles.push_back(title);
                out.kinds.push_back(type);
            } catch (const std::bad_alloc&) {
                return true;
            }
            // A String keeps a failure in its own state, so isOk() is asked besides catching
            // bad_alloc.
            if (!out.paths.back().isOk() || !out.titles.back().isOk())
                return true;
        }
    }
    return false;
}

} // namespace reader
