// What the update run shows and where it reports: the status texts of its
// steps and the error-report address, a setting whose default is the
// deployment's page.
#pragma once

#include <cstdint>
#include <string>

namespace feedloom {

enum : uint32_t {
    STRING_UPDATE_COMPLETED = 25,          // "Update completed in "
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

// The address that receives the names of failed subscriptions after a
// manual update; empty restores the default (string 20004).
void setErrorReportAddress(std::string url);
std::string errorReportAddress();

} // namespace feedloom
