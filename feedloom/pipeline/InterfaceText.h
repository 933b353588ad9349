// The web-content program's interface texts by number, from the string
// table that the build makes from feedloom/resources/feedloom.txt.
#pragma once

#include <cstdint>
#include <string>

namespace feedloom {

enum : uint32_t {
    TEXT_TABLE_OF_CONTENTS = 10128,
    TEXT_INFO_AUTHOR = 10180,
    TEXT_INFO_TITLE = 10181,
    TEXT_INFO_DATE = 10182,
    TEXT_INFO_LICENSE = 10183,
};

// The English text of the id; "" when the table has none.
std::string interfaceText(uint32_t id);

} // namespace feedloom
