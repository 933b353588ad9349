/*
 * Takes the language from the locale variables; the first one that is set and not empty decides
 * alone.
 */
#include "platform/system/Locale.h"

#include <cctype>
#include <cstdlib>

namespace platform {

std::string userLanguage()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string lang;
        // Collecting up to three letters tells "de_DE" (gives "de") from "deu", which fails the
        // length test.
        for (const char* c = value; *c && std::isalpha(static_cast<unsigned char>(*c)) && lang.size() < 3; ++c)
            lang.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
        if (lang.size() == 2)
            return lang;
        return "en"; // "C", "POSIX" and the like
    }
    return "en";
}

} // namespace platform
