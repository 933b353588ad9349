// Finds the refresh instruction of a downloaded HTML page: the first "meta"
// element whose http-equiv is "refresh" and that has a content attribute.
// The content is read as delay, one separator, a name (normally "URL"), one
// separator, and the address as the rest of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace feedloom {

// True with the delay in seconds and the address when the page has one;
// the outputs are left alone otherwise.
bool findMetaRefresh(std::string_view html, int32_t& delaySeconds, std::string& address);

} // namespace feedloom
