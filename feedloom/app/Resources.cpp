/*
 * Registers the built-in strings, dialogs, pictures and menus with the foundation library and
 * hands out single strings and icons. installResources has to run before loadString can find the
 * program's texts, while loadIcon reads the picture table directly and does not depend on it.
 */
#include "feedloom/app/Resources.h"

#include "foundation/resources/ResourceDialogs.h"
#include "foundation/resources/ResourceStrings.h"
#include "feedloom/pipeline/ResourceData.h"
#include "platform/Window.h"

#include <cstring>

namespace feedloom {

void installResources()
{
    for (size_t t = 0; t < resources::kStringTableCount; ++t)
        if (std::strcmp(resources::kStringTables[t].language, "en") == 0)
            foundation::registerStringTable(nullptr, resources::kStringTables[t].entries,
                resources::kStringTables[t].count);
    foundation::registerResourceDialogs(resources::kDialogs, resources::kDialogCount, resources::kBitmaps,
        resources::kBitmapCount);
    foundation::registerResourceMenus(resources::kMenus, resources::kMenuCount);
}

foundation::String loadString(uint32_t id)
{
    foundation::String text;
    if (!foundation::loadResourceString(nullptr, id, text))
        text.clear();
    // The selection covers the whole text, also when the lookup failed and the text was cleared.
    text.selectAll();
    return text;
}

platform::HICON loadIcon(int32_t id, int32_t size)
{
    const std::vector<uint32_t> pixels =
        foundation::resourceIconPixels(resources::kBitmaps, resources::kBitmapCount, id, size);
    return pixels.empty() ? nullptr : platform::createIconFromPixels(size, size, pixels.data());
}

} // namespace feedloom
