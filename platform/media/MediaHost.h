// The host of a book's media controls (what ActiveX control hosting is on
// Windows). Here no control draws inside the program: the audio and video
// player hands what it is given to an outside player program, and the
// animation player does not exist, so it cannot be created.
#pragma once

#include <memory>
#include <string_view>

namespace platform {

// The program ids the reader asks for.
inline constexpr std::string_view AUDIO_VIDEO_PLAYER_ID = "Inkvale.MediaPlayer";
inline constexpr std::string_view ANIMATION_PLAYER_ID = "Inkvale.AnimationPlayer";
// HKCU key and value naming the outside player: a command line whose "%1"
// (else its end) takes the path as one argument. Without it the desktop's
// opener plays the file.
inline constexpr std::string_view MEDIA_PLAYER_KEY = "Software\\Inkvale\\Platform\\Media";
inline constexpr std::string_view MEDIA_PLAYER_VALUE = "Player";

class MediaControlHost {
public:
    virtual ~MediaControlHost() = default;
    // Makes the control of programId the host's one (the one before goes);
    // false when the id names no control here. shown: the control is to be
    // seen (an outside player shows its own window either way).
    virtual bool createControl(std::string_view programId, bool shown) = 0;
    // The player's "URL" (1252 path or address) starts the outside player
    // with it; false for another name, without a control, or when nothing
    // started.
    virtual bool setProperty(std::string_view name, std::string_view value) = 0;
};

// The host (the tests' fake one while it is installed).
std::unique_ptr<MediaControlHost> createMediaControlHost();

} // namespace platform
