// The web connector follows what servers answer: redirects, refreshes in
// the pages' heads and, for a request that began on the disk, file:
// addresses. A loopback server, which is also the proxy of every address,
// answers each connection with the next answer of the input; a request may
// start at a local page that the input gives. The first byte picks the
// start (web or local page), GET or POST and the content-type rule. Every
// request ends with a result of its table, and one that began on the web
// never ends on the disk.
#include "feedloom/core/Url.h"
#include "feedloom/core/WebConnector.h"
#include "foundation/files/File.h"

#include "fuzz/support/ScriptedServer.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

using namespace feedloom;

namespace {

// Bodies end after a bounded number of blocks: a refresh to a device file
// that never ends must not run for ever.
class BoundedConnector final : public WebConnector {
public:
    bool shouldContinue(int32_t) override { return ++blocks_ < 256; }

private:
    int32_t blocks_ = 0;
};

bool startsWithNoCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] | 0x20) != (prefix[i] | 0x20))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    static fuzzing::ScriptedServer server;
    if (size < 1 || size > (1u << 16))
        return 0;
    const uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool local = flags & 1;
    const bool post = !local && (flags & 2);
    std::string start = "http://web.invalid/dir/page.html";
    if (local) {
        // The local page is the first part of the script; a neighbour and
        // a picture lie beside it.
        const size_t end = rest.find(fuzzing::ANSWER_SEPARATOR);
        const std::string page = fuzzing::scratchPath(".htm", "page");
        std::ofstream(page, std::ios::binary) << rest.substr(0, end);
        std::ofstream(fuzzing::scratchPath(".htm", "next"), std::ios::binary) << "<html><body>next</body></html>";
        std::ofstream(fuzzing::scratchPath(".gif", "picture"), std::ios::binary) << "GIF89a";
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + fuzzing::ANSWER_SEPARATOR.size());
        start = "file://" + page;
    }
    server.script(fuzzing::splitAnswers(rest));

    BoundedConnector connector;
    connector.setTimeouts(2000, 2000, 5000);
    ProxySettings proxy;
    proxy.mode = PROXY_SERVER;
    assignAnsi(proxy.server, server.address());
    connector.setProxy(proxy);

    UrlRef ref;
    assignAnsi(ref.reference, start);
    foundation::File file;
    foundation::String resolved;
    int32_t result;
    if (post) {
        foundation::String body;
        assignAnsi(body, "name=value&x=%41");
        result = connector.post(ref, body, file, resolved);
    } else {
        result = connector.download(ref, file, resolved, (flags >> 2) & 3, nullptr, nullptr);
    }
    fuzzing::check(result == WEB_OK || (result >= WEB_INVALID_URL && result <= WEB_NOT_AVAILABLE));
    // More than 32 redirects end with 0 and whatever the file holds, which
    // may be no file at all.
    if (result == WEB_OK && file.isOpen()) {
        char buffer[512];
        for (int reads = 0; reads < 4096 && file.read(buffer, sizeof buffer) > 0; ++reads)
            ;
        // An address of the web never leads to the disk.
        if (!local)
            fuzzing::check(!startsWithNoCase(ansiBytes(resolved), "file:"));
    }
    fuzzing::check(connector.openRequestCount() == 0);
    return 0;
}
