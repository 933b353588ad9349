// The error record embedded first in String, Storage, the Palm database
// classes and the parsers: operations store catalogue numbers here instead of
// throwing. The reader only records; a program may install a log sink.
#pragma once

#include <atomic>
#include <cstdint>

namespace foundation {

class ErrorState;

// Called for every error or warning recorded by an object that is not quiet.
// detail and detail2 are -1 when the caller gave none (their meaning depends
// on the code: a context id of the error log, a line, a count).
using ErrorLogSink = void (*)(const ErrorState& state, bool isWarning, int32_t code,
                              int32_t detail, int32_t detail2);

class ErrorState {
public:
    // Declared so that a derived class may put small fields in the bytes
    // after quiet (String does: it is in every parsed node).
    ErrorState() = default;

    int32_t errorCode = 0;   // 0 = no error
    int32_t warningCode = 0; // 0 = none; 2 = end of text reached
    uint8_t quiet = 0;       // 1 = later codes are not logged

    void setError(int32_t code) { setError(code, -1, -1); }
    void setWarning(int32_t code) { setWarning(code, -1, -1); }
    void clearCodes() { errorCode = 0; warningCode = 0; }
    void clearWarning() { warningCode = 0; }
    void setQuiet() { quiet = 1; }
    void clearQuiet() { quiet = 0; }
    bool isOk() const { return errorCode == 0; }

    void setError(int32_t code, int32_t detail, int32_t detail2)
    {
        errorCode = code;
        report(false, code, detail, detail2);
    }
    void setWarning(int32_t code, int32_t detail, int32_t detail2)
    {
        warningCode = code;
        report(true, code, detail, detail2);
    }

    // The process-wide sink; null (the reader's default) only records codes.
    // A program installs its sink once at start, before other threads run.
    static void setLogSink(ErrorLogSink sink) { sink_.store(sink, std::memory_order_release); }
    static ErrorLogSink logSink() { return sink_.load(std::memory_order_acquire); }

private:
    void report(bool isWarning, int32_t code, int32_t detail, int32_t detail2) const
    {
        if (quiet)
            return;
        if (ErrorLogSink sink = logSink())
            sink(*this, isWarning, code, detail, detail2);
    }

    static inline std::atomic<ErrorLogSink> sink_{nullptr};
};

} // namespace foundation
