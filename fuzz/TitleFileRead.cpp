// Title files as they come from the Web or the reader: the first input byte
// picks plain reading or an import into a private title store (and whether
// the digests are made right first), the rest is the file. Every record read must be whole and bare-named, and must come
// back the same through the writer; an import must write nothing outside
// the store.
#include "desktop/TitleStore.h"
#include "foundation/core/Endian.h"
#include "platform/DialogTesting.h"
#include "platform/system/Files.h"
#include "platform/system/Registry.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <md5.h>

#include "fuzz/support/FuzzSupport.h"

using namespace desktop;
namespace fs = std::filesystem;

namespace {

void md5Into(uint8_t* digest, const uint8_t* data, size_t n)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, data, n);
    MD5Final(digest, &ctx);
}

// Mutations seldom keep an MD5 right: with this the fields behind the
// digests are reached too. Each record's content digest, then its header
// digest, is made right where its lengths fit the input.
void fixDigests(std::vector<uint8_t>& b)
{
    size_t at = 0;
    while (at + 288 <= b.size()) {
        const size_t headerLength = foundation::readU16LE(&b[at + 32]);
        const size_t contentLength = foundation::readU32LE(&b[at + 37]);
        if (headerLength < 288 || headerLength > b.size() - at)
            return;
        if (contentLength <= b.size() - at - headerLength)
            md5Into(&b[at + 16], &b[at + headerLength], contentLength);
        md5Into(&b[at], &b[at + 16], headerLength - 16);
        if (contentLength > b.size() - at - headerLength)
            return;
        at += headerLength + contentLength;
    }
}

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void readAll(const std::string& path)
{
    platform::File in(platform::PathArg::native(path), platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING);
    fuzzing::check(in.isOpen());
    CQvb r;
    for (int n = 0; n < 64; ++n) {
        const int result = r.Read(&in);
        fuzzing::check(result == QVB_OK || result == QVB_BAD_CONTENT || result == QVB_BAD_HEADER ||
                       result == QVB_END_OF_FILE);
        if (result != QVB_OK)
            return;
        fuzzing::check(r.HasContent() && r.GetContent().size() == r.GetContentLength());
        fuzzing::check(r.GetTitle().size() <= TITLE_TEXT_MAX);
        fuzzing::check(r.GetFileName().empty() || isBareFileName(r.GetFileName()));

        // Written again (lengths recomputed), the record reads back alike.
        const std::string copyPath = path + ".copy";
        {
            platform::File out(platform::PathArg::native(copyPath),
                platform::FILE_FLAG_WRITE | platform::FILE_FLAG_CREATE_ALWAYS);
            CQvb w(r);
            w.SetContent(r.GetContent());
            fuzzing::check(w.Write(&out) == QVB_OK);
        }
        platform::File again(platform::PathArg::native(copyPath),
            platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING);
        CQvb back;
        fuzzing::check(back.Read(&again) == QVB_OK);
        fuzzing::check(back.GetName() == r.GetName() && back.GetFileName() == r.GetFileName() &&
                       back.GetTitle() == r.GetTitle() && back.GetPublisher() == r.GetPublisher() &&
                       back.GetType() == r.GetType() && back.GetContent() == r.GetContent());
    }
}

// A root of the process's own for registry and documents, removed at exit.
const std::string& privateRoot()
{
    struct Root {
        std::string dir;
        Root()
        {
            // Lasts the whole run: the scratch files are emptied after each input.
            dir = fuzzing::lastingFolder("root").string();
            fs::create_directories(dir + "/Documents");
            setenv("INKVALE_ROOT", dir.c_str(), 1);
            platform::RegistryKey key;
            platform::RegistryKey(platform::RegistryHive::CurrentUser)
                .createKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", key);
            key.setString("Personal", dir + "/Documents");
        }
        ~Root()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    };
    static const Root root;
    return root.dir;
}

size_t entriesBelow(const std::string& dir)
{
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

void import(const uint8_t* data, size_t size)
{
    const std::string& root = privateRoot();
    // Answers the corruption message (and forgets what it recorded).
    platform::testing::installResponder(
        [](const platform::testing::RecordedDialog&) { return platform::testing::ScriptedAnswer{}; });
    const std::string outside = root + "/incoming";
    fs::create_directories(outside);
    const std::string path = outside + "/bundle.qvb";
    writeFile(path, data, size);
    CQvbFile store;
    const size_t before = entriesBelow(root) - entriesBelow(store.StorePath());
    store.ImportFile(path);
    for (const auto& e : store.Titles())
        fuzzing::check(!e.record.HasContent());
    // Only the source may have gone; nothing new outside the store.
    const size_t after = entriesBelow(root) - entriesBelow(store.StorePath());
    fuzzing::check(after <= before);
    std::error_code ec;
    fs::remove_all(store.StorePath(), ec);
    fs::remove_all(outside, ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size == 0 || size > (1u << 18))
        return 0;
    // Bit 0: import instead of reading; bit 1: make the digests right first.
    std::vector<uint8_t> file(data + 1, data + size);
    if (data[0] & 2)
        fixDigests(file);
    if (data[0] & 1) {
        import(file.data(), file.size());
    } else {
        const std::string& path = fuzzing::scratchPath(".qvb");
        writeFile(path, file.data(), file.size());
        readAll(path);
        std::error_code ec;
        fs::remove(path + ".copy", ec);
    }
    return 0;
}
