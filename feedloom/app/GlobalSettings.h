// The settings of the configuration file's "global" and "version" elements,
// kept by the catalogue.
#pragma once

#include "feedloom/app/VersionInfo.h"
#include "feedloom/core/TriState.h"
#include "feedloom/core/WebConnector.h"
#include "foundation/text/String.h"

namespace feedloom {

struct GlobalSettings {
    TriState webWhenPdaSync;  // unknown
    bool signalEnd = true;
    foundation::String installationSource;
    ProxySettings proxy;      // automatic; the password is never in a file
    VersionInfo version;
};

} // namespace feedloom
