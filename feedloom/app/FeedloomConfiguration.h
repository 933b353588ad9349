// Reading and writing the configuration file ("config.xml",
// "default_config.xml") and the catalogue side of ".gazzel" files: XML with
// the root "feedloom-config" holding "gazzel" elements with their
// "gazzelitem"s, and the "global" and "version" elements. Names and words
// are compared over A-Z without case. Everything else in the document (the
// extraction template) is passed over.
#pragma once

#include "feedloom/app/GazzelSubscription.h"
#include "feedloom/app/GlobalSettings.h"
#include "foundation/core/ErrorState.h"
#include "foundation/files/File.h"
#include "foundation/text/String.h"
#include "foundation/xml/XmlParser.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace feedloom {

using SubscriptionList = std::vector<std::unique_ptr<GazzelSubscription>>;

enum : int32_t {
    CONFIG_ERROR_INVALID = 116,   // the text has XML errors
    CONFIG_ERROR_NOT_FOUND = 117, // no file, or no "feedloom-config" root
    CONFIG_ERROR_MEMORY = 118,
};

class FeedloomConfiguration final : public foundation::ErrorState {
public:
    // Reads the whole file and parses it; 117 when it cannot be read, 118
    // when memory ran out.
    bool loadFile(const foundation::String& path, SubscriptionList& list, GlobalSettings* settings);
    // The same over an open file, read whole from its start.
    bool loadFile(foundation::File& file, SubscriptionList& list, GlobalSettings* settings);
    // Appends the subscriptions found; with settings, also reads "global"
    // and the last "version". The root may stand at the top or one element
    // down.
    bool parse(const foundation::String& text, SubscriptionList& list, GlobalSettings* settings);
    // Writes the subscriptions (and the settings) as UTF-16 with a
    // byte-order mark, beside the file and renamed over it.
    bool writeFile(const foundation::String& path, const SubscriptionList& list, const GlobalSettings* settings);

    // The "version" element's attributes and text; null when the element
    // is not one of the parser's.
    std::unique_ptr<VersionInfo> readVersion(foundation::XmlParser& parser, int32_t element);
    // The update check's answer: the text takes the encoding it declares,
    // then its last "version" element (at any depth) is read as above; null
    // when the text is not XML or has none.
    std::unique_ptr<VersionInfo> readUpdateAnswer(foundation::String& text);

private:
    bool parseLoaded(foundation::String& text, SubscriptionList& list, GlobalSettings* settings);
};

} // namespace feedloom
