// A skin list read into skins: any text ends cleanly with at least one skin.
#include "reader/app/window/Skin.h"

#include "foundation/text/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    foundation::String folder;
    folder.assign("/opt/reader/", 12, foundation::ansiCodePage());
    folder.selectAll();
    reader::SkinManager list(folder);
    list.skinListPath.assign("/opt/reader/skin/zevoreader.skin", 32, foundation::ansiCodePage());
    foundation::String text;
    text.assign(data, uint32_t(size), foundation::ansiCodePage());
    text.selectAll();
    list.loadText(text);
    if (list.count() == 0)
        std::abort();
    (void)list.selectedIndex();
    return 0;
}
