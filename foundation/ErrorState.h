// The error record embedded first in String, Storage, the Palm database
// classes and the parsers: operations store catalogue numbers here instead of
// throwing. The reader only records; a program may install a log sink.
#pragma once

#include <cstdint>

namespace foundation {

class ErrorState {
public:
    uint8_t quiet = 0;       // 1 = later codes are not logged
    int32_t errorCode = 0;   // 0 = no error
    int32_t warningCode = 0; // 0 = none; 2 = end of text reached

    void setError(int32_t code) { errorCode = code; }
    void setWarning(int32_t code) { warningCode = code; }
    void clearCodes() { errorCode = 0; warningCode = 0; }
    void clearWarning() { warningCode = 0; }
    void setQuiet() { quiet = 1; }
    void clearQuiet() { quiet = 0; }
    bool isOk() const { return errorCode == 0; }
};

} // namespace foundation
