#include "feedloom/core/ProgramProfile.h"

#include "feedloom/core/ErrorLog.h"
#include "foundation/PalmDatabase.h"
#include "foundation/String.h"

namespace feedloom {

namespace {

int32_t registerLoadedFile(const foundation::String& path) { return registerErrorContextString(path, CONTEXT_FILE); }

} // namespace

void installProgramProfile()
{
    foundation::StringProfile strings = foundation::StringProfile::webContent();
    strings.registerFileContext = &registerLoadedFile;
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
