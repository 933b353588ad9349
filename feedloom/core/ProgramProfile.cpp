/*
 * Sets up the shared string library for web content: a string profile with two callbacks that
 * record a loaded file or an address as error context, the matching database profile, and the log
 * sink for recorded errors. Removal puts the reader profiles back and detaches the sink, touching
 * the same three settings.
 */
#include "feedloom/core/ProgramProfile.h"

#include "feedloom/core/ErrorLog.h"
#include "feedloom/core/Url.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/text/String.h"

namespace feedloom {

namespace {

int32_t registerLoadedFile(const foundation::String& path) { return registerErrorContextString(path, CONTEXT_FILE); }
// An address is logged without its user name and password.
int32_t registerAddress(const foundation::String& name)
{
    const std::string text = ansiBytes(name);
    const std::string clean = removeUrlLogin(text);
    // Without a login the name is registered as it came; only a shortened address is rebuilt, as a
    // single-byte string.
    if (clean == text)
        return registerErrorContextString(name, CONTEXT_URL);
    foundation::String shown;
    assignAnsi(shown, clean);
    return registerErrorContextString(shown, CONTEXT_URL);
}

} // namespace

void installProgramProfile()
{
    foundation::StringProfile strings = foundation::StringProfile::webContent();
    strings.registerFileContext = &registerLoadedFile;
    strings.registerAddressContext = &registerAddress;
    foundation::setStringProfile(strings);
    foundation::setPalmDatabaseProfile(foundation::PalmDatabaseProfile::webContent());
    foundation::ErrorState::setLogSink(&logRecordedCode);
}

void removeProgramProfile()
{
    foundation::setStringProfile(foundation::StringProfile::reader());
    foundation::setPalmDatabaseProfile(foundation::PalmDatabaseProfile::reader());
    foundation::ErrorState::setLogSink(nullptr);
}

} // namespace feedloom
