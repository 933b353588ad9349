/*
 * Picks the text for a store that failed, recovered or lost changes, and reports it on two
 * channels: a line on stderr and a message box through the controller. The error code refines the
 * box text only for failed write-backs; for lost changes the reason goes to stderr alone. Nothing
 * here remembers earlier reports, so the caller decides when one is due.
 */
#include "reader/app/window/StoreReports.h"

#include "reader/app/commands/ReaderController.h"

#include "foundation/text/String.h"
#include "platform/system/LastError.h"

#include <cstdio>
#include <string>

namespace reader {

namespace {

enum : int32_t {
    ANNOTATIONS_DISK_FULL = 320,
    ANNOTATIONS_NO_RIGHT = 321,
    ANNOTATIONS_NOT_SAVED = 322,
    ANNOTATIONS_SAVED_AGAIN = 323,
    PREFERENCES_DISK_FULL = 324,
    PREFERENCES_NO_RIGHT = 325,
    PREFERENCES_NOT_SAVED = 326,
    PREFERENCES_SAVED_AGAIN = 327,
    ANNOTATIONS_LOST = 328,
    PREFERENCES_LOST = 329,
};

const char* reasonOf(uint32_t error)
{
    switch (error) {
    case platform::ERROR_DISK_FULL: return "the disk is full";
    case platform::ERROR_ACCESS_DENIED: return "no right to write";
    default: return "the file cannot be written";
    }
}

void tellStderr(StoreKind kind, const char* what, uint32_t error, const foundation::String& path)
{
    // forceAnsi changes the string in place, so it is applied to a copy of the caller's path. The
    // explicit byte length below means that no terminating zero is relied on.
    foundation::String shown(path);
    shown.forceAnsi();
    const std::string where(reinterpret_cast<const char*>(shown.data()), shown.byteLength());
    std::fprintf(stderr, "ZevoBookPC: the %s %s (%s): %s\n",
                 kind == StoreKind::Annotations ? "annotations" : "preferences", what, reasonOf(error),
                 where.c_str());
}

} // namespace

int32_t storeReportText(StoreKind kind, bool failing, uint32_t error)
{
    const bool notes = kind == StoreKind::Annotations;
    // Tested first, so error is ignored for a recovery. Preferences failing with
    // ERROR_ACCESS_DENIED pass this and the disk test and give 325.
    if (!failing)
        return notes ? ANNOTATIONS_SAVED_AGAIN : PREFERENCES_SAVED_AGAIN;
    if (error == platform::ERROR_DISK_FULL)
        return notes ? ANNOTATIONS_DISK_FULL : PREFERENCES_DISK_FULL;
    if (error == platform::ERROR_ACCESS_DENIED)
        return notes ? ANNOTATIONS_NO_RIGHT : PREFERENCES_NO_RIGHT;
    return notes ? ANNOTATIONS_NOT_SAVED : PREFERENCES_NOT_SAVED;
}

int32_t storeLostText(StoreKind kind) { return kind == StoreKind::Annotations ? ANNOTATIONS_LOST : PREFERENCES_LOST; }

void reportStoreWriteBack(ReaderController* controller, StoreKind kind, bool failing, uint32_t error,
                          const foundation::String& path)
{
    // A recovery is not written to stderr, so without a controller it passes silently.
    if (failing)
        tellStderr(kind, "cannot be saved", error, path);
    // The box runs a message loop: it comes last, after every state change.
    if (controller)
        controller->messageBoxAbout(-1, storeReportText(kind, failing, error), path,
                                    failing ? MESSAGE_ERROR : MESSAGE_INFORMATION);
}

void reportStoreLost(ReaderController* controller, StoreKind kind, uint32_t error, const foundation::String& path)
{
    // Written before the box opens, so the reason is already out while the box waits for the user.
    tellStderr(kind, "lost their last changes", error, path);
    if (controller)
        controller->messageBoxAbout(-1, storeLostText(kind), path, MESSAGE_ERROR);
}

} // namespace reader
