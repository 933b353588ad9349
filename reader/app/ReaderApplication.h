// The reader program: the main window (a ReaderFrame of its own) and the
// session it owns, from the command line to the end of the message loop.
#pragma once

#include "reader/app/ReaderFrame.h"

#include "foundation/String.h"

namespace reader {

class ReaderSession;

extern platform::HINSTANCE programInstance;

class ReaderApplication final : public ReaderFrame {
public:
    ReaderApplication() { customFrame = 1; }
    ~ReaderApplication() override;

    void onClose() override;

    void run(platform::HINSTANCE instance, foundation::String& commandLine);
    bool initialize();
    bool registerWindowClass();
    void messageLoop();
    void shutdown();

    ReaderSession* readerSession = nullptr;
    platform::HINSTANCE instance = nullptr;
    int32_t chosenSkin = -1;
};

// The command line as the program takes it: ANSI text, a leading quote
// dropped with the last character.
foundation::String programCommandLine(const char* text);
// The program's entry: 0 in every case.
int winMain(platform::HINSTANCE instance, const char* commandLine);

} // namespace reader
