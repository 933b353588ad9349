// The reader program: the main window (a ReaderFrame of its own) and the
// session it owns, from the command line to the end of the message loop.
#pragma once

#include "reader/app/window/ReaderFrame.h"

#include "foundation/text/String.h"

#include <memory>

namespace reader {

class MediaHost;
class ReaderSession;
class SkinManager;
class VoiceRecorder;

extern platform::HINSTANCE programInstance;

class ReaderApplication final : public ReaderFrame {
public:
    ReaderApplication();
    ~ReaderApplication() override;

    void onClose() override;
    // Toggles full screen, or only leaves it.
    void setFullScreen(bool leaveOnly) override;
    void switchSkin(int32_t index) override;
    void onGetMinMaxInfo(platform::LPARAM info) override;
    bool onNcButton(const foundation::Point& p, platform::WPARAM hitCode) override;
    // In full screen the frame is black with the leave mark.
    bool onNcPaint() override;

    void run(platform::HINSTANCE instance, foundation::String& commandLine);
    bool initialize();
    bool registerWindowClass();
    void messageLoop();
    void shutdown();

    ReaderSession* readerSession = nullptr;
    platform::HINSTANCE instance = nullptr;
    SkinManager* skins = nullptr;
    int32_t chosenSkin = -1;
    int32_t savedFontSmoothing = 0;
    // 1 when the reader could not run (no display).
    int32_t exitCode = 0;

private:
    int32_t skinToUse() const;
    bool fontSmoothingTaken_ = false;
    // The program's media host and voice recorder, from initialize to
    // shutdown.
    std::unique_ptr<MediaHost> media_;
    std::unique_ptr<VoiceRecorder> recorder_;
};

// The command line as the program takes it: ANSI text, a leading quote
// dropped with the last character.
foundation::String programCommandLine(const char* text);
// The same for a line in any encoding (the one from commandLineOf).
foundation::String programCommandLine(const foundation::String& line);
// The program's entry: 0, or 1 when there is no display to run on.
int winMain(platform::HINSTANCE instance, const foundation::String& commandLine);
int winMain(platform::HINSTANCE instance, const char* commandLine);

} // namespace reader
