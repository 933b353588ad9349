// The run of the reader that sends books to the handheld: the first job
// owns the device book list and its dialog; a later one hands its paths to
// the owner over a pipe and brings the owner's dialog up. Named objects
// keep the jobs of one user apart from those of any other.
#pragma once

#include "foundation/text/String.h"
#include "foundation/system/SyncHandle.h"

#include <memory>
#include <vector>

namespace foundation {
class AppFiles;
}

namespace engine {
class DocumentLibrary;
class LibraryCallback;
} // namespace engine

namespace reader {

class DeviceSyncDialog;

class DeviceSendJob {
public:
    DeviceSendJob();
    // Closes the dialog and joins its threads before anything they use goes.
    ~DeviceSendJob();
    DeviceSendJob(const DeviceSendJob&) = delete;
    DeviceSendJob& operator=(const DeviceSendJob&) = delete;

    // The folder of the program's files, with its separator; found beside
    // the program when left empty.
    foundation::String programFolder;

    // The book paths as the command line gives them (blank-separated,
    // quoted where they hold blanks). False when a hand-over found no pipe
    // or the silent build failed.
    bool run(const foundation::String& paths, bool silent);

    DeviceSyncDialog& dialog() { return *dialog_; }

private:
    bool handOver(const std::vector<foundation::String>& paths, bool silent);
    void openFiles();

    std::unique_ptr<foundation::AppFiles> appFiles_;
    std::unique_ptr<engine::LibraryCallback> callback_;
    std::unique_ptr<engine::DocumentLibrary> library_;
    foundation::SyncHandle windowEvent_;
    foundation::SyncHandle configMutex_;
    std::unique_ptr<DeviceSyncDialog> dialog_;
};

} // namespace reader
