// Test hooks of the media module: a media host that records what it is
// asked (and fails when told to), and a sound source read from a file so
// that recording needs no sound card.
#pragma once

#include "platform/system/Paths.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::testing {

struct MediaHostLog {
    // "createControl <id> shown|hidden", "setProperty <name> <value>", in
    // order, failed calls too.
    std::vector<std::string> calls;
    bool failCreate = false;
    bool failSetProperty = false;
};

// While installed, createMediaControlHost makes hosts that write to the
// log and start nothing.
std::shared_ptr<MediaHostLog> installFakeMediaHost();
void removeFakeMediaHost();

// While set, recordings take the file's bytes (raw samples of the
// recording's format) as what the card captured, all at once; a file that
// cannot be read makes record fail. Playback plays into soundPlayed.
void setSoundTestSource(const PathArg& path);
void clearSoundTestSource();
// The samples the last playback through the test source played, and how
// many playbacks ran.
std::vector<uint8_t> soundPlayed();
uint32_t soundPlaybackCount();

} // namespace platform::testing
