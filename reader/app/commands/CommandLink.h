// Command links: the script texts of pages, popups and bars ("document.close()",
// "open('book.prc'); goto_toc()") and the command links of hit areas, parsed
// into a CommandRecord and run on the window's view.
#pragma once

#include "reader/app/commands/CommandRecord.h"

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/LinkValue.h"

#include <cstdint>
#include <string_view>

namespace reader {

class CommandHandlers;
class FrameView;

enum CommandObject : int32_t {
    OBJECT_NONE = 0,
    OBJECT_DOCUMENT = 1,
    OBJECT_BOOKMARKS = 2,
    OBJECT_WINDOW = 3,
    OBJECT_HISTORY = 4,
    OBJECT_LIBRARY = 5,
    OBJECT_CART = 6,
    OBJECT_SELECTION = 7,
};

enum CommandName : int32_t {
    CMD_OPEN = 0,
    CMD_CLOSE = 1,
    CMD_INCREASE_FONT = 2,
    CMD_DECREASE_FONT = 3,
    CMD_GOTO_PAGE = 4,
    CMD_GOTO_PAGE_RELATIVE = 5,
    CMD_GOTO_FIRST_PAGE = 6,
    CMD_GOTO_LAST_PAGE = 7,
    CMD_GOTO_TOC = 8,
    CMD_GOTO_GUIDE = 9,
    CMD_SEARCH = 10,
    CMD_ADD = 11,
    CMD_DISPLAY_LIST = 12,
    CMD_PREVIOUS = 13,
    CMD_NEXT = 14,
    CMD_BACK = 15,
    CMD_FORWARD = 16,
    CMD_BOOK_DETAILS = 17,
    CMD_EDIT_CATEGORY = 18,
    CMD_GOTO = 19,
    CMD_BROWSE = 20,
    CMD_DISPLAY_TIP = 21,
    CMD_DETAILS = 22,
    CMD_CREATE_CATEGORY = 23,
    CMD_PLAY_MUSIC = 24,
    CMD_START_RECORDER = 25,
    CMD_PLAY_MUSIC_EX = 26,
    CMD_INDEX_SEARCH = 27,
    CMD_MOVE_TABLE = 28,
    CMD_DISPLAY_BOOKMARK_TIP = 29,
    CMD_FILTERED_INDEX_SEARCH = 30,
    CMD_EDIT = 31,
    CMD_DELETE = 32, // "delete" and "remove"
    CMD_OPEN_AT_POSITION = 33, // links only
    CMD_DIAL = 34,
    CMD_RESET = 35,
    CMD_SUBMIT = 36,
    CMD_COND_INDEX_SEARCH = 37,
    CMD_OPEN_ANNOTATION = 38, // links only
    CMD_COPY = 39,
    CMD_HIGHLIGHT = 40,
    CMD_ANNOTATE = 41,
    CMD_LOOKUP = 42,
    CMD_START_POPUP_VIEWER = 43,
    CMD_START_EXTERNAL_APP = 44,
    CMD_OPEN_SYNC = 45,
    CMD_GOTO_RANDOM_ENTRY = 46,
    CMD_SEND_TO_PDA = 47,
    CMD_START_WEB_BROWSER = 48,
};

// Ids by name, A-Z compared without case; -1 when the name is none.
int32_t commandObjectId(std::string_view name);
int32_t commandNameId(std::string_view name);

// One command of a script. end (when given) is where a second command
// starts after "cmd(...);"; it is left alone when the text ends at ")".
// False for any malformed text, before anything is stored that matters.
bool parseCommand(const foundation::ByteString& text, CommandRecord& record, uint32_t* end);
// impliedObject: the object of a command written without one that needs it
// (the second command of "open('b.prc'); goto_toc()" acts on the document).
bool parseCommand(const foundation::ByteString& text, CommandRecord& record, uint32_t* end, int32_t impliedObject);

// origin: where the script or link comes from (foundation::LinkOrigin); what
// book content asks for that starts programs, opens outside files, deletes
// or sends is confirmed by the user first.
bool runScript(FrameView& view, const foundation::ByteString& text, const foundation::Point& at, int32_t origin);
bool dispatchCommand(FrameView& view, const CommandRecord& record, const foundation::Point& at, int32_t origin);

} // namespace reader
