// Installs the tables that the build made from resources/launcher.txt.
#include "launcher/Resources.h"

#include "foundation/DialogHelpers.h"
#include "foundation/ResourceStrings.h"
#include "launcher/ResourceData.h"
#include "platform/Locale.h"
#include "platform/controls/Dialog.h"

namespace launcher {

namespace {

const resources::StringTableData* tableOf(const std::string& language)
{
    const resources::StringTableData* english = nullptr;
    for (size_t i = 0; i < resources::kStringTableCount; ++i) {
        const resources::StringTableData& t = resources::kStringTables[i];
        if (language == t.language)
            return &t;
        if (std::string("en") == t.language)
            english = &t;
    }
    return english;
}

void registerDialogs()
{
    for (size_t d = 0; d < resources::kDialogCount; ++d) {
        const resources::DialogData& data = resources::kDialogs[d];
        platform::DialogTemplate t;
        t.id = data.id;
        t.caption = data.caption;
        t.x = data.x;
        t.y = data.y;
        t.cx = data.cx;
        t.cy = data.cy;
        for (size_t i = 0; i < data.count; ++i) {
            const resources::DialogItemData& item = data.items[i];
            platform::DialogItemTemplate row = platform::dialogItem(static_cast<platform::ControlKind>(item.kind),
                item.id, item.text, item.x, item.y, item.cx, item.cy, item.style);
            row.hidden = item.hidden;
            t.items.push_back(std::move(row));
        }
        platform::registerDialogTemplate(t);
    }
}

} // namespace

void installResources(const std::string& language)
{
    const resources::StringTableData* table = tableOf(language.empty() ? platform::userLanguage() : language);
    if (table)
        foundation::registerStringTable(nullptr, table->entries, table->count);
    registerDialogs();
}

foundation::String loadString(uint32_t id)
{
    foundation::String s;
    if (!foundation::loadResourceString(nullptr, id, s))
        s.clear();
    return s;
}

std::string loadText(uint32_t id)
{
    foundation::String s = loadString(id);
    return s.data() ? std::string(reinterpret_cast<const char*>(s.data()), s.byteLength()) : std::string();
}

int32_t showMessage(uint32_t captionId, uint32_t textId, uint32_t flags)
{
    foundation::String caption = loadString(captionId);
    foundation::String text = loadString(textId);
    return foundation::messageBox(nullptr, caption, text, flags | platform::MB_SETFOREGROUND);
}

} // namespace launcher
