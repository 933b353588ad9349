/*
 * Finds an interface text by scanning the built-in string tables marked "en" for the first entry
 * with the wanted number, and gives an empty string otherwise.
 */
#include "feedloom/pipeline/InterfaceText.h"

#include "feedloom/pipeline/ResourceData.h"

#include <cstring>

namespace feedloom {

std::string interfaceText(uint32_t id)
{
    for (size_t t = 0; t < resources::kStringTableCount; ++t) {
        const resources::StringTableData& table = resources::kStringTables[t];
        if (std::strcmp(table.language, "en") != 0)
            continue;
        for (size_t i = 0; i < table.count; ++i)
            if (table.entries[i].id == id)
                return table.entries[i].text;
    }
    return "";
}

} // namespace feedloom
