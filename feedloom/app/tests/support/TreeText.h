// The text of a tree entry as the window shows it.
#pragma once

#include "platform/Message.h"
#include "platform/controls/ControlTypes.h"

#include <string>

namespace feedloomtest {

inline std::string entryText(platform::HWND tree, platform::HTREEITEM entry)
{
    char buffer[128] = {};
    platform::TVITEM item;
    item.mask = platform::TVIF_TEXT | platform::TVIF_HANDLE;
    item.hItem = entry;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    platform::sendMessage(tree, platform::TVM_GETITEM, 0, reinterpret_cast<platform::LPARAM>(&item));
    return buffer;
}

} // namespace feedloomtest
