// The reader's preferences read from a damaged global store: the input is
// the store file. What loads is saved back and read again, from the open
// store and from the file once it is closed and opened anew: every setting
// must come back as it was saved.
#include "foundation/stores/GlobalStore.h"
#include "reader/app/window/ReaderPreferences.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <fstream>
#include <string>

using foundation::GlobalStore;
using foundation::String;
using reader::ReaderPreferences;

namespace {

// Gives the scratch path the type GlobalStore::open takes, tagged with the ANSI code page. The
// length is passed explicitly, so no terminator is relied on.
String ansi(const std::string& p)
{
    String s;
    s.assign(p.data(), uint32_t(p.size()), foundation::ansiCodePage());
    return s;
}

// Compares strings by raw bytes only, so the code page a String carries plays no part. One without
// data gives an empty result, so an unset text equals an empty one.
std::string bytesOf(const String& s)
{
    return s.data() ? std::string(reinterpret_cast<const char*>(s.data()), s.byteLength()) : std::string();
}

// Compares the settings field by field, leaving out globalStore, which differs between the objects
// compared. A new preference goes unchecked until it is added here.
void checkSame(const ReaderPreferences& a, const ReaderPreferences& b)
{
    fuzzing::check(a.textColor.value == b.textColor.value && a.linkColor.value == b.linkColor.value &&
                   a.backgroundColor.value == b.backgroundColor.value &&
                   a.highlightColor.value == b.highlightColor.value && a.modifyColor.value == b.modifyColor.value);
    fuzzing::check(a.bitmapFontSize == b.bitmapFontSize && a.systemFontSize == b.systemFontSize);
    fuzzing::check(a.codePage == b.codePage && a.alignment == b.alignment && a.barsHidden == b.barsHidden);
    fuzzing::check(a.hMargin == b.hMargin && a.vMargin == b.vMargin && a.columns == b.columns);
    fuzzing::check(a.bitmapFontEnabled == b.bitmapFontEnabled && a.startWithLibrary == b.startWithLibrary &&
                   a.turnPage == b.turnPage);
    fuzzing::check(bytesOf(a.lastBook) == bytesOf(b.lastBook) && bytesOf(a.dropCapsFile) == bytesOf(b.dropCapsFile) &&
                   bytesOf(a.imagesFile) == bytesOf(b.imagesFile));
    fuzzing::check(bytesOf(a.fontFamily) == bytesOf(b.fontFamily) &&
                   bytesOf(a.bitmapFontFile) == bytesOf(b.bitmapFontFile));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size > (1u << 18))
        return 0;
    const std::string path = fuzzing::scratchPath(".ktq");
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before the store opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));

    // Declared outside the block so that the loaded values outlive the first store and can be
    // compared after reopening.
    ReaderPreferences loaded;
    bool saved = false;
    {
        GlobalStore store;
        // A true result from open means failure, hence the negated check on the second open below.
        if (store.open(ansi(path), false))
            return 0;
        loaded.globalStore = &store;
        if (!loaded.load())
            return 0;
        // Columns are as stored (the engine clamps them), only never 0.
        fuzzing::check(loaded.columns != 0 && (loaded.alignment == 1 || loaded.alignment == 4));
        // Saving may fail, and then neither comparison runs. Once it succeeds, both later loads
        // must succeed too.
        saved = loaded.save();
        if (saved) {
            ReaderPreferences again;
            again.globalStore = &store;
            fuzzing::check(again.load());
            checkSame(loaded, again);
        }
        store.close();
        // The store ends with this block while loaded lives on, so the pointer is cleared.
        loaded.globalStore = nullptr;
    }
    if (saved) {
        GlobalStore store;
        fuzzing::check(!store.open(ansi(path), false));
        ReaderPreferences reopened;
        reopened.globalStore = &store;
        fuzzing::check(reopened.load());
        checkSame(loaded, reopened);
        store.close();
    }
    return 0;
}
