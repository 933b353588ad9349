// Registered string tables, guarded by one lock since threads of the device
// dialog read texts too.
#include "foundation/resources/ResourceStrings.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace foundation {

namespace {

struct Table {
    const ResourceStringEntry* entries = nullptr;
    size_t count = 0;
};

std::mutex& tablesLock()
{
    static std::mutex lock;
    return lock;
}

std::map<platform::HINSTANCE, Table>& tables()
{
    static std::map<platform::HINSTANCE, Table> all;
    return all;
}

} // namespace

void registerStringTable(platform::HINSTANCE module, const ResourceStringEntry* entries, size_t count)
{
    std::lock_guard<std::mutex> hold(tablesLock());
    if (!entries || count == 0)
        tables().erase(module);
    else
        tables()[module] = Table{entries, count};
}

bool loadResourceString(platform::HINSTANCE module, uint32_t id, String& out)
{
    // The text is copied under the lock: a table registered again meanwhile
    // may be gone.
    std::lock_guard<std::mutex> hold(tablesLock());
    auto it = tables().find(module);
    if (it == tables().end())
        return false;
    for (size_t i = 0; i < it->second.count; ++i) {
        const char* text = it->second.entries[i].text;
        if (it->second.entries[i].id != id)
            continue;
        if (!text || !*text)
            return false;
        out.assign(text, static_cast<uint32_t>(std::strlen(text)), ansiCodePage());
        return out.isOk();
    }
    return false;
}

} // namespace foundation
