// What the update run shows: the status texts of its steps, and the default
// of the error-report address.
#pragma once

#include <cstdint>

namespace feedloom {

enum : uint32_t {
    STRING_UPDATE_COMPLETED = 25,          // "Update completed in "
    STRING_UPDATE_STOPPED = 26,            // "Update stopped after "
    STRING_SUBSCRIPTIONS_FAILED = 27,      // " subscription(s) failed: "
    STRING_SUBSCRIPTION_FAILED_MARK = 28,  // " (update failed)"
    STRING_GAZZEL_RENDERING = 10139,
    STRING_GAZZEL_RENDERED = 10140,
    STRING_GAZZEL_BUILDING = 10141,
    STRING_GAZZEL_SENT = 10142,
    STRING_STARTING_UPDATE = 10155,
    STRING_GAZZEL_NOT_BUILT = 10167,
    STRING_STARTING_SYNCHRONIZATION = 20002,
    STRING_UPDATE_COMPLETE_NOTICE = 20003,
    STRING_ERROR_REPORT_ADDRESS = 20004,
    STRING_CONFIRM_UPLOAD_HOST = 10191,
};

} // namespace feedloom
