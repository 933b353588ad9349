// The user's language, as the programs pick their string tables by it.
#pragma once

#include <string>

namespace platform {

// The two-letter language of the user's locale ("de", "fr" ...), from
// LC_ALL, then LC_MESSAGES, then LANG; "en" when none names one (also for
// "C" and "POSIX").
std::string userLanguage();

} // namespace platform
