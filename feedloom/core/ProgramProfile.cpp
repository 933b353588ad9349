#include "feedloom/core/ProgramProfile.h"

#include "feedloom/core/ErrorLog.h"
#include "foundation/PalmDatabase.h"
#include "foundation/String.h"

namespace feedloom {

namespace {

int32_t registerLoadedFile(const foundation::String& path) { return registerErrorContextString(path, CONTEXT_FILE); }
int32_t registerAddress(const foundation::String& name) { return registerErrorContextString(name, CONTEXT_URL); }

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
