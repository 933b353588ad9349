// Installs the tables that the build made from resources/launcher.txt.
#include "launcher/Resources.h"

#include "foundation/ui/DialogHelpers.h"
#include "foundation/resources/ResourceDialogs.h"
#include "foundation/resources/ResourceStrings.h"
#include "launcher/PathText.h"
#include "launcher/ResourceData.h"
#include "platform/controls/ControlTypes.h"
#include "platform/system/Locale.h"

#include <atomic>

namespace launcher {

namespace {

// Installs the string table of one language together with the dialog tables, and turns ids into
// texts and message boxes. installResources has to run first: it registers the one table that
// loadString then reads from, and loadText and both message functions go through loadString. Error
// boxes are counted on the way, in an atomic that failuresShown reads.
const resources::StringTableData* tableOf(const std::string& language)
{
    const resources::StringTableData* english = nullptr;
    for (size_t i = 0; i < resources::kStringTableCount; ++i) {
        const resources::StringTableData& t = resources::kStringTables[i];
        if (language == t.language)
            return &t;
        // Remembered while the search goes on, so a language without a table gets English wherever
        // that table stands in the list; null comes back only when there is no English either.
        if (std::string("en") == t.language)
            english = &t;
    }
    return english;
}

} // namespace

void installResources(const std::string& language)
{
    const resources::StringTableData* table = tableOf(language.empty() ? platform::userLanguage() : language);
    if (table)
        foundation::registerStringTable(nullptr, table->entries, table->count);
    foundation::registerResourceDialogs(resources::kDialogs, resources::kDialogCount, resources::kBitmaps,
        resources::kBitmapCount);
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

namespace {
std::atomic<uint32_t> failureCount{0};
} // namespace

uint32_t failuresShown() { return failureCount.load(); }

namespace {

int32_t show(uint32_t captionId, foundation::String text, uint32_t flags)
{
    // The icon field is compared as a whole under its mask, because icon values share bits: as in
    // Win32, a warning (0x30) contains the bit of an error (0x10).
    if ((flags & platform::MB_ICONMASK) == platform::MB_ICONERROR)
        ++failureCount;
    foundation::String caption = loadString(captionId);
    return foundation::messageBox(nullptr, caption, text, flags | platform::MB_SETFOREGROUND);
}

} // namespace

int32_t showMessage(uint32_t captionId, uint32_t textId, uint32_t flags)
{
    return show(captionId, loadString(textId), flags);
}

int32_t showMessageWith(uint32_t captionId, uint32_t textId, const std::u16string& insert, uint32_t flags)
{
    std::u16string text = wideOf(loadString(textId));
    // Only the first "%s" is replaced and insert itself is not searched, so a file name holding
    // "%s" is shown as it is; a text without the mark stays unchanged.
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos)
        text.replace(at, 2, insert);
    return show(captionId, stringOfWide(text), flags);
}

} // namespace launcher
