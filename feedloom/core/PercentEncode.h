// Percent-encoding of a value put into a query or a form body: letters,
// digits and "-._~" stay, every other byte becomes %XX.
#pragma once

#include <string>
#include <string_view>

namespace feedloom {

std::string percentEncode(std::string_view bytes);

} // namespace feedloom
