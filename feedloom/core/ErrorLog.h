// The program's error log: every error or warning recorded by an object that
// is not quiet becomes one or more lines of UTF-16 text in "error_log.txt",
// built from catalogue texts, numbers and registered context texts (the file
// name or address a line refers to). One log per process, reached through a
// process-wide pointer and used under one mutex by every thread.
#pragma once

#include "foundation/core/ErrorState.h"
#include "foundation/files/File.h"
#include "foundation/system/SyncHandle.h"

#include <cstdint>

namespace feedloom {

constexpr uint32_t ERROR_LOG_SIZE_CAP = 1232896;
constexpr const char* ERROR_LOG_FILE_NAME = "error_log.txt";

// Context keys: what a slot holds, and the order in which full slots are
// taken again (addresses before file names).
enum : int32_t {
    CONTEXT_FILE = 1,
    CONTEXT_URL = 2,
};

class ErrorLog {
public:
    static constexpr int32_t CONTEXT_SLOTS = 400;
    static constexpr int32_t CONTEXT_CHARS = 150; // 149 and the terminator
    static constexpr int32_t LINE_PIECES = 100;
    static constexpr uint32_t LOCK_WAIT_MS = 100;

    // Opens (and empties) the file with the file flag word 54: write access,
    // create always, shared for reading only, so a second process is
    // refused and runs with its log disabled. Becomes the process's log.
    ErrorLog(const char* path, bool wide, uint32_t sizeCap);
    virtual ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    // Callers hold the lock for each of these.
    virtual void logError(int32_t code, int32_t a, int32_t b);
    virtual void logWarning(int32_t code, int32_t a, int32_t b);
    virtual void logInfo(int32_t code, int32_t a, int32_t b);
    // Appends the texts in order, null ones skipped.
    virtual void writeLine(const char16_t* const* texts, int32_t count);
    virtual bool isWarningSuppressed(int32_t code) const { return code == 2 || code == 22; }
    virtual bool isErrorSuppressed(int32_t code) const { return code == 80; }

    // Forgets every context and empties the file down to its byte-order mark.
    void reset();
    void flush();
    // False when the log is disabled or the mutex is not had within 100 ms.
    bool lock();
    void unlock();

    // Narrow text in a String encoding (kind and code page as in String);
    // the context id 0-399, or -1.
    int32_t registerContext(const char* text, int32_t kind, int32_t codePage, int32_t key);
    // UTF-16 text; kind must be 2.
    int32_t registerContextW(const char16_t* text, int32_t kind, int32_t codePage, int32_t key);

    bool isEnabled() const { return enabled_; }
    // The catalogue entry (null when it has no text).
    const char16_t* catalogueText(int32_t entry) const;
    // A registered context's text, null otherwise.
    const char16_t* contextText(int32_t id) const;

    // The process's log, null before one is made.
    static ErrorLog* instance();

private:
    void begin() { pieces_ = 0; }
    void add(const char16_t* text);
    void addEntry(int32_t entry) { add(catalogueText(entry)); }
    // The last `digits` decimal digits of value, with leading zeros.
    void addNumber(uint32_t value, int32_t digits);
    void addContext(int32_t id) { add(contextText(id)); }
    bool isRegistered(int32_t id) const { return contextText(id) != nullptr; }
    void finish() { writeLine(line_, pieces_); }

    const char16_t* catalogue_[364] = {};
    const char16_t* line_[LINE_PIECES] = {};
    int32_t pieces_ = 0;
    int32_t keys_[CONTEXT_SLOTS] = {};
    char16_t contexts_[CONTEXT_SLOTS][CONTEXT_CHARS] = {};
    foundation::File file_;
    foundation::SyncHandle mutex_;
    bool enabled_ = false;
    bool wide_ = false;
    uint32_t sizeCap_ = 0;
};

// Through the process's log under its lock; -1 without a log or the lock.
int32_t registerErrorContext(const char* text, int32_t kind, int32_t codePage, int32_t key);
int32_t registerErrorContextW(const char16_t* text, int32_t kind, int32_t codePage, int32_t key);
// A String's selected text as a context (UTF-16 or narrow by its kind).
int32_t registerErrorContextString(const foundation::String& text, int32_t key);
void flushErrorLog();

// The ErrorState sink of this program: logs what a non-quiet object records.
void logRecordedCode(const foundation::ErrorState& state, bool isWarning, int32_t code, int32_t a, int32_t b);

namespace testing {
// Makes the process forget its log without destroying it.
void forgetErrorLog();
} // namespace testing

} // namespace feedloom
