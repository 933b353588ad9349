// Writing a file so that no reader ever sees half of it and a failed write
// loses nothing: the new contents go to a temporary file beside the target,
// are forced to the disk, and the temporary file is renamed over the target.
#pragma once

#include "platform/system/FileHandle.h"

#include <cstddef>
#include <string>

namespace platform {

// The mode of a file a write makes (an existing file keeps its own): Shared
// is 0666 less the umask; Private, for a file holding a user's data (a
// store, a registry hive, a configuration), 0600 less the umask.
enum class NewFileMode { Shared, Private };

class ReplaceWriter {
public:
    ReplaceWriter() = default;
    ~ReplaceWriter() { abort(); }
    ReplaceWriter(const ReplaceWriter&) = delete;
    ReplaceWriter& operator=(const ReplaceWriter&) = delete;

    // Starts the temporary file beside the target, first removing the
    // stale temporaries earlier writes of it left (removeStaleReplaceFiles).
    // Fails (last error set) when the folder is missing or not writable, or
    // when the target is a folder or read-only. A target that is a symbolic
    // link is replaced where the link points, the link itself stays.
    bool begin(const PathArg& target, NewFileMode newMode = NewFileMode::Shared);
    bool isOpen() const { return file_.isOpen(); }

    // Every failure is remembered: commit then refuses.
    bool write(const void* data, size_t n);
    int64_t seek(int64_t distance, SeekOrigin origin);
    int64_t position() const { return file_.position(); }

    // Gives the new file the old one's hidden mark, flushes, renames over
    // the target, gives it its mode and flushes the folder: until the
    // rename the temporary stays 0600, so a kill never leaves a copy that
    // others may read. On any
    // failure (also an earlier failed write) the target is untouched, the
    // temporary file removed, false answered with the last error set.
    bool commit();
    // Drops the temporary file; the target is untouched.
    void abort();

private:
    File file_;
    std::string target_;
    std::string temp_;
    bool failed_ = false;
    uint32_t error_ = 0;
    unsigned mode_ = 0;
    bool hidden_ = false;     // the old file carried the hidden mark
    std::string hiddenValue_; // and this was its value
};

// The whole new contents in one call.
bool replaceFileContents(const PathArg& target, const void* data, size_t n,
                         NewFileMode newMode = NewFileMode::Shared);

// Removes what interrupted writes of target left beside it: regular files
// of this user named like ReplaceWriter's temporaries for that target
// (".<name>.XXXXXX"), last changed more than olderThanSeconds ago, so that
// a write still in progress elsewhere keeps its file. Answers how many went.
int removeStaleReplaceFiles(const PathArg& target, int olderThanSeconds = 60);

} // namespace platform
