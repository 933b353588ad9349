// The program's built-in resources: the string table, the dialog tables
// and the pictures that the build makes from feedloom/resources/feedloom.txt.
// The named resources of the program have numbers here.
#pragma once

#include "foundation/text/String.h"
#include "platform/WindowTypes.h"

#include <cstdint>

namespace feedloom {

enum : int32_t {
    DIALOG_MAIN = 30100,          // "DLG_MAIN"
    DIALOG_ABOUT = 30101,         // "DLG_ABOUTBOX"
    DIALOG_QUICK_PUBLISH = 30102, // "DLG_QUICKPUBLISH"
    DIALOG_QUESTION = 172,
    DIALOG_CONFIGURATION = 173,
    DIALOG_PROXY_LOGIN = 175,
    DIALOG_NEW_VERSION = 176,
    DIALOG_MESSAGE = 177,
};

enum : int32_t {
    ICON_PROGRAM = 139,
};

enum : uint32_t {
    STRING_CAPTION = 10133,            // "Inkvale Feedloom"
    STRING_PROXY_ADDRESS_INVALID = 10134,
    STRING_DISABLED_DURING_UPDATE = 10135,
    STRING_GAZZEL_NOT_LOADED = 10136,
    STRING_REGISTRATION_FAILED = 10137,
    STRING_CONFIG_INVALID = 10145,
    STRING_GAZZEL_REGISTERED_LATER = 10190,
    STRING_CONFIG_NOT_SAVED = 10147,
    STRING_VERSION2_FOLDER = 10116,    // address of the version-2 subscription files
    STRING_GAZZEL_EXTENSION = 10127,   // ".gazzel"
    STRING_HANDHELD_SYNC_QUESTION = 10131,
    STRING_PROXY_LOGIN = 10143,
    STRING_SERVER_NOT_FOUND = 10144,
    STRING_VERSION2_QUESTION = 10146,
    STRING_GAZZEL_TYPE_NAME = 10148,   // "Gazzel subscription"
    STRING_GAZZEL_OPEN_VERB = 10149,   // "open"
};

// Registers the English string table as the program's and the dialog
// tables; again harmlessly.
void installResources();
// The text of an id in the ANSI page; empty when the table has none.
foundation::String loadString(uint32_t id);
// An icon of the picture id, size x size pixels; null without the picture.
platform::HICON loadIcon(int32_t id, int32_t size);

} // namespace feedloom
