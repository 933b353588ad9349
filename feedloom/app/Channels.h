// The two pipe exchanges of the program: a second start hands the running
// one a subscription file over the Gazzel pipe, and the outside sync
// conduit takes the books of an update and hands back the handhelds' usage
// logs over the conduit pipe. Every message is a file message; the named
// objects live in the user's own namespace, so only that user's programs
// can open either pipe.
#pragma once

#include <cstdint>

namespace feedloom {

inline constexpr const char* CONDUIT_PIPE = "Feedloom_conduit_pipe";
inline constexpr uint32_t CONDUIT_TIMEOUT_MS = 15000;
// The Gazzel listener waits in turns of this length.
inline constexpr uint32_t GAZZEL_LISTENER_TURN_MS = 250;

// Commands of the conduit exchange, in the order an update sends them.
enum : int32_t {
    CONDUIT_NO_BOOK = 1,       // the subscription has no book file
    CONDUIT_BOOK_BUILT = 2,    // its book was built anew in this update
    CONDUIT_LOG_PATH = 3,      // where the conduit puts the handheld's usage log
    CONDUIT_BOOK_KEPT = 4,     // its book exists and is not new
    CONDUIT_TAKES_PART = 6,    // it takes part in this update
    CONDUIT_LIST_END = 7,      // end of the list of subscriptions
};
// File kind of a message that names a usage log.
inline constexpr int32_t CONDUIT_FILE_KIND_LOG = 1;

// The Gazzel listener's thread procedure; its argument is the application's
// gazzelListener record.
uint32_t gazzelListenerThread(void* argument);

} // namespace feedloom
