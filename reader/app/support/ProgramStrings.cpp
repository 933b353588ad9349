/*
 * Picks one built-in string table by language and registers it under a null module, the same key
 * that later lookups by id use, so installing comes first.
 */
#include "reader/app/support/ProgramStrings.h"

#include "reader/app/support/ProgramStringData.h"

#include "foundation/resources/ResourceStrings.h"
#include "platform/system/Locale.h"

namespace reader {

void installProgramStrings(const std::string& language)
{
    const std::string wanted = language.empty() ? platform::userLanguage() : language;
    const foundation::StringTableData* chosen = nullptr;
    for (size_t i = 0; i < programstrings::kStringTableCount; ++i) {
        const foundation::StringTableData& t = programstrings::kStringTables[i];
        // English counts while nothing is chosen, so an exact match wins in either table order.
        if (wanted == t.language || (!chosen && std::string("en") == t.language))
            chosen = &t;
    }
    if (chosen)
        foundation::registerStringTable(nullptr, chosen->entries, chosen->count);
}

bool programString(uint32_t id, foundation::String& out)
{
    return foundation::loadResourceString(nullptr, id, out);
}

} // namespace reader
