// The reader's dialog resources: the tables of the skinned dialogs with
// their control ids. Positions are ours; every text is replaced from the
// interface store when the dialog opens.
#pragma once

#include <cstdint>

namespace reader {

enum DialogResource : int32_t {
    DIALOG_GOTO_PAGE = 108,
    DIALOG_BOOKMARK_TEXT = 112,
    DIALOG_BOOK_CATEGORY = 181,
    DIALOG_OPTIONS = 177,
    DIALOG_NEW_CATEGORY = 182,
    DIALOG_NOTE_TEXT = 185,
    DIALOG_SEARCH = 186,
    DIALOG_DEVICE_SYNC = 199,
};

enum DialogControl : int32_t {
    ID_BOOKMARK_EDIT = 1004,
    ID_SEARCH_FIND = 1010,
    ID_SEARCH_TEXT = 1011,
    ID_SEARCH_MATCH_CASE = 1012,
    ID_SEARCH_WHOLE_WORDS = 1013,
    ID_SEARCH_ANNOTATIONS = 1014,
    ID_DIRECTION_OR_CATEGORY = 1019, // the search direction, the category list
    ID_GOTO_PAGE_EDIT = 1021,
    ID_GOTO_PAGE_GO = 1023,
    ID_GOTO_PAGE_RANGE = 1029,
    ID_CATEGORY_DELETE = 1043,
    ID_CATEGORY_SIZE_LABEL = 1046,
    ID_CATEGORY_SIZE = 1047,
    ID_NEW_CATEGORY_EDIT = 1049,
    ID_GOTO_PAGE_LABEL = 1052,
    ID_CATEGORY_LABEL = 1054,
    ID_BOOKMARK_LABEL = 1055,
    ID_SEARCH_LABEL = 1056,
    ID_NOTE_EDIT = 1059,
    ID_SEARCH_DIRECTION_LABEL = 1071,
};

// The device dialog's controls.
enum DeviceDialogControl : int32_t {
    ID_DEVICE_ADD = 202,
    ID_DEVICE_REMOVE = 1000,
    ID_DEVICE_CARD = 1051,
    ID_DEVICE_BOOKS = 1057,
    ID_DEVICE_BOOKS_LABEL = 1068,
    ID_DEVICE_LEFT = 1070,
    ID_DEVICE_FREE_LABEL = 1071,
    ID_DEVICE_FREE = 1072,
    ID_DEVICE_LEFT_LABEL = 1073,
};

// The options dialog's controls.
enum OptionsControl : int32_t {
    ID_OPTIONS_SIZE = 1019,
    ID_OPTIONS_FAMILY = 1020,
    ID_OPTIONS_COLUMNS = 1021,
    ID_OPTIONS_DICTIONARY = 1022,
    ID_OPTIONS_BITMAP_FONT = 1035,
    ID_OPTIONS_MARGINS = 1036,
    ID_OPTIONS_JUSTIFY = 1037,
    ID_OPTIONS_START_LIBRARY = 1038,
    ID_OPTIONS_SIZE_LABEL = 1039,
    ID_OPTIONS_FAMILY_LABEL = 1040,
    ID_OPTIONS_BACKGROUND_LABEL = 1041,
    ID_OPTIONS_TEXT_LABEL = 1042,
    ID_OPTIONS_TURN_PAGE = 1043,
    ID_OPTIONS_MODIFY_LABEL = 1044,
    ID_OPTIONS_HIGHLIGHT_LABEL = 1045,
    ID_OPTIONS_COLUMNS_LABEL = 1048,
    ID_OPTIONS_DICTIONARY_LABEL = 1049,
    ID_OPTIONS_TAB_TEXT = 1076,
    ID_OPTIONS_TAB_COLOURS = 1077,
    ID_OPTIONS_TAB_LAYOUT = 1078,
};

// Registers the tables once per process (later calls do nothing).
void registerReaderDialogs();

} // namespace reader
