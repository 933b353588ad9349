// Addresses from web pages, redirects and templates: resolution of a
// reference against a base, the anchor of a reference, taking an address
// apart, and the refresh scanner over the same bytes as a page.
#include "feedloom/core/Url.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace feedloom;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string base = cut == std::string::npos ? std::string() : input.substr(0, cut);
    const std::string reference = cut == std::string::npos ? input : input.substr(cut + 1);

    for (bool keepAnchor : {false, true}) {
        auto resolved = resolveUrlText(base, reference, keepAnchor);
        if (!resolved)
            continue;
        fuzzing::check(keepAnchor || resolved->find('#') == std::string::npos);
        // A web address that resolves is one the connector can take apart.
        if (resolved->rfind("http:", 0) == 0 || resolved->rfind("https:", 0) == 0) {
            auto parts = crackUrlText(*resolved);
            fuzzing::check(parts.has_value() && !parts->host.empty());
        }
    }

    UrlRef ref;
    assignAnsi(ref.base, base);
    ref.reference.assignRaw(reference.data(), static_cast<uint32_t>(reference.size()),
                            (size & 1) ? foundation::KIND_UTF16 : foundation::KIND_SINGLE_BYTE,
                            (size & 1) ? foundation::CODE_PAGE_UTF16 : foundation::CODE_PAGE_1252);
    foundation::String out;
    if (UrlRef::anchor(ref, out))
        fuzzing::check(out.byteLength() < reference.size());
    UrlRef::resolve(ref, out, false);

    foundation::String url, host, path, user, password, extra;
    assignAnsi(url, input);
    int32_t scheme = -1;
    uint16_t port = 0;
    if (crackUrl(url, &scheme, &host, &path, &user, &password, &extra, &port)) {
        fuzzing::check(scheme >= SCHEME_NONE && scheme <= SCHEME_SOCKS);
        fuzzing::check(host.byteLength() + path.byteLength() + extra.byteLength() <= input.size());
    }
    fuzzing::check(removeUrlLogin(input).size() <= input.size());
    return 0;
}
