/*
 * Turns the text of a script into a CommandRecord in one pass from left to right, without running
 * anything. The names before the opening bracket are read as a dotted object path ending in a
 * command name, the two tables turn them into ids, and objectSuits decides whether the pair is
 * permitted. Arguments are then collected as texts marked string or number, and conversion to
 * integers waits until the record is used. A caller learns through end where a following command
 * begins and parses that with a call of its own.
 */
#include "reader/app/commands/CommandLink.h"

#include "reader/engine/render/PageHotspots.h"

#include <array>
#include <utility>

namespace reader {

namespace {

using foundation::ByteString;

constexpr std::array<std::pair<std::string_view, int32_t>, 7> objects{{
    {"document", OBJECT_DOCUMENT},
    {"bookmarks", OBJECT_BOOKMARKS},
    {"history", OBJECT_HISTORY},
    {"window", OBJECT_WINDOW},
    {"library", OBJECT_LIBRARY},
    {"selection", OBJECT_SELECTION},
    {"cart", OBJECT_CART},
}};

// The numbers must match the CommandName values. "delete" and "remove" share 32, while 33 and 38
// have no name, so no script can produce them. The search runs through the whole table, so the
// order is free.
constexpr std::array<std::pair<std::string_view, int32_t>, 48> commands{{
    {"open", 0},
    {"close", 1},
    {"increase_font", 2},
    {"decrease_font", 3},
    {"goto_page", 4},
    {"goto_page_relative", 5},
    {"goto_first_page", 6},
    {"goto_last_page", 7},
    {"goto_toc", 8},
    {"goto_guide", 9},
    {"search", 10},
    {"add", 11},
    {"display_list", 12},
    {"previous", 13},
    {"next", 14},
    {"back", 15},
    {"forward", 16},
    {"book_details", 17},
    {"edit_category", 18},
    {"goto", 19},
    {"browse", 20},
    {"display_tip", 21},
    {"details", 22},
    {"create_category", 23},
    {"play_music", 24},
    {"start_recorder", 25},
    {"play_music_ex", 26},
    {"index_search", 27},
    {"move_table", 28},
    {"display_bookmark_tip", 29},
    {"filtered_index_search", 30},
    {"edit", 31},
    {"delete", 32},
    {"remove", 32},
    {"dial", 34},
    {"reset", 35},
    {"submit", 36},
    {"cond_index_search", 37},
    {"start_popup_viewer", 43},
    {"open_sync", 45},
    {"copy", 39},
    {"highlight", 40},
    {"annotate", 41},
    {"lookup", 42},
    {"start_external_app", 44},
    {"goto_random_entry", 46},
    {"send_to_pda", 47},
    {"start_web_browser", 48},
}};

// Only A to Z are folded, independent of the locale; bytes above 127 compare as they are.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Works on any table of name and id pairs. The first match wins, and an empty name finds nothing
// because no entry is empty.
template <typename Table> int32_t lookUp(const Table& table, std::string_view name)
{
    for (const auto& [entry, id] : table)
        if (sameNoCase(entry, name))
            return id;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether a script may give the command this object; edit and the
// link-only commands never come from scripts.
bool objectSuits(int32_t command, int32_t object)
{
    switch (command) {
    // These stand alone or behind "window.", and both forms are dispatched alike.
    case CMD_OPEN:
    case CMD_INCREASE_FONT:
    case CMD_DECREASE_FONT:
    case CMD_BROWSE:
    case CMD_DISPLAY_TIP:
    case CMD_PLAY_MUSIC:
    case CMD_START_RECORDER:
    case CMD_PLAY_MUSIC_EX:
    case CMD_INDEX_SEARCH:
    case CMD_MOVE_TABLE:
    case CMD_DISPLAY_BOOKMARK_TIP:
    case CMD_FILTERED_INDEX_SEARCH:
    case CMD_DIAL:
    case CMD_COND_INDEX_SEARCH:
    case CMD_START_POPUP_VIEWER:
    case CMD_START_EXTERNAL_APP:
    case CMD_OPEN_SYNC:
    case CMD_SEND_TO_PDA:
    case CMD_START_WEB_BROWSER:
        return object == OBJECT_NONE || object == OBJECT_WINDOW;
    // A bare close() is ambiguous between window and document, so it needs an object, written or
    // implied.
    case CMD_CLOSE:
        return object == OBJECT_WINDOW || object == OBJECT_DOCUMENT;
    case CMD_GOTO_PAGE:
    case CMD_GOTO_PAGE_RELATIVE:
    case CMD_GOTO_FIRST_PAGE:
    case CMD_GOTO_LAST_PAGE:
    case CMD_GOTO_TOC:
    case CMD_GOTO_GUIDE:
    case CMD_SEARCH:
    case CMD_GOTO_RANDOM_ENTRY:
        return object == OBJECT_DOCUMENT;
    // The same word serves two objects, which is why the dispatcher looks at the object before the
    // command.
    case CMD_ADD:
    case CMD_DELETE:
        return object == OBJECT_CART || object == OBJECT_BOOKMARKS;
    case CMD_DISPLAY_LIST:
    case CMD_PREVIOUS:
    case CMD_NEXT:
    case CMD_GOTO:
    case CMD_DETAILS:
        return object == OBJECT_BOOKMARKS;
    case CMD_BACK:
    case CMD_FORWARD:
        return object == OBJECT_HISTORY;
    case CMD_BOOK_DETAILS:
    case CMD_EDIT_CATEGORY:
    case CMD_CREATE_CATEGORY:
        return object == OBJECT_LIBRARY;
    case CMD_RESET:
    case CMD_SUBMIT:
        return object == OBJECT_CART;
    case CMD_COPY:
    case CMD_HIGHLIGHT:
    case CMD_ANNOTATE:
    case CMD_LOOKUP:
        return object == OBJECT_SELECTION;
    default: // edit and the link-only ids
        return false;
    }
}

// The object path so far and the next name of it. What window leads to
// takes no further object (window.document.bookmarks is refused).
bool combineObject(int32_t& object, bool& afterWindow, int32_t next)
{
    // Set once "window." has led to another object; it makes window.document the end of the path,
    // although document.bookmarks alone is accepted.
    if (afterWindow)
        return false;
    switch (object) {
    case OBJECT_NONE:
        object = next;
        return true;
    // A document can only be narrowed to its bookmarks or selection, and the narrower object
    // replaces it in the record: document.bookmarks.add('x') is stored as a bookmarks command.
    case OBJECT_DOCUMENT:
        if (next != OBJECT_BOOKMARKS && next != OBJECT_SELECTION)
            return false;
        object = next;
        return true;
    case OBJECT_WINDOW:
        if (next != OBJECT_DOCUMENT && next != OBJECT_HISTORY)
            return false;
        object = next;
        afterWindow = true;
        return true;
    case OBJECT_CART:
        return true;
    default:
        return false;
    }
}

// Copies the bytes from "from" up to but not including "to"; from must not be greater than to, or
// the unsigned length would wrap.
ByteString part(const ByteString& text, size_t from, size_t to)
{
    ByteString out;
    out.assignSubstring(text, uint32_t(from), uint32_t(to - from));
    return out;
}

} // namespace

int32_t commandObjectId(std::string_view name)
{
    return lookUp(objects, name);
}

int32_t commandNameId(std::string_view name)
{
    return lookUp(commands, name);
}

bool parseCommand(const ByteString& text, CommandRecord& record, uint32_t* end)
{
    return parseCommand(text, record, end, OBJECT_NONE);
}

// Reads the path, then the arguments, then what follows the bracket. On false the record may be
// partly filled, so its contents must not be used.
bool parseCommand(const ByteString& text, CommandRecord& record, uint32_t* end, int32_t impliedObject)
{
    // The text is 1252 bytes already: every byte is a character of it.
    const std::string_view s = text.view();
    size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < s.size() && isBlank(s[at]))
            ++at;
    };
    // Cleared first so that a record used again carries no arguments over from an earlier command.
    record.command = 0;
    record.object = OBJECT_NONE;
    record.arguments.clear();

    std::string_view name;
    bool afterWindow = false;
    // Each name followed by a dot must be an object; the first name without a dot leaves the loop
    // as the command. In document.goto_page(5) the loop stores the document and ends with the name
    // "goto_page".
    for (;;) {
        skipBlanks();
        const size_t start = at;
        // A name cannot begin with a digit. If none starts here it stays empty, which fails the
        // object lookup before a dot and the check after the loop otherwise.
        if (at < s.size() && (isLetter(s[at]) || s[at] == '_')) {
            ++at;
            while (at < s.size() && (isLetter(s[at]) || isDigit(s[at]) || s[at] == '_'))
                ++at;
        }
        name = s.substr(start, at - start);
        skipBlanks();
        if (at >= s.size() || s[at] != '.')
            break;
        ++at;
        const int32_t object = commandObjectId(name);
        if (object < 0 || !combineObject(record.object, afterWindow, object))
            return false;
    }
    if (at >= s.size() || s[at] != '(' || name.empty())
        return false;
    const int32_t command = commandNameId(name);
    // The implied object is used only when the command cannot stand alone: with the document
    // implied, goto_toc() becomes a document command, while open('x') keeps OBJECT_NONE.
    if (command >= 0 && record.object == OBJECT_NONE && !objectSuits(command, OBJECT_NONE))
        record.object = impliedObject;
    if (command < 0 || !objectSuits(command, record.object))
        return false;
    record.command = command;
    ++at;

    for (;;) {
        skipBlanks();
        if (at >= s.size())
            return false;
        const char c = s[at];
        if (c == ')') {
            ++at;
            break;
        }
        if (c == '\'' || c == '"') {
            const size_t start = ++at;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. A backslash as the last byte moves the position past the end, which the
            // check below catches as an unclosed string.
            while (at < s.size() && s[at] != c)
                at += s[at] == '\\' ? 2 : 1;
            if (at >= s.size())
                return false;
            // The escapes are still in the slice cut from between the quotes; they are resolved
            // here, once, so the record holds the final text.
            record.add(engine::unescapeScriptString(part(text, start, at)), false);
            ++at;
        } else if (c == '+' || c == '-' || isDigit(c)) {
            // The sign and digits are kept as written, so "-20" is stored as that text. A number
            // too large for an integer is therefore not noticed here.
            const size_t start = at++;
            while (at < s.size() && isDigit(s[at]))
                ++at;
            record.add(part(text, start, at), true);
        } else {
            return false;
        }
        skipBlanks();
        // The comma is optional: (3, -20) and (3 -20) both give two arguments, and a comma before
        // the closing bracket adds none.
        if (at < s.size() && s[at] == ',')
            ++at;
    }

    skipBlanks();
    // The end reported lies past the semicolon and the blanks after it, so it equals the length
    // when nothing follows. With a null end the remaining text is not looked at.
    if (at < s.size() && s[at] == ';') {
        ++at;
        skipBlanks();
        if (end)
            *end = uint32_t(at);
        return true;
    }
    // Without a semicolon only blanks may follow the bracket; anything else makes the whole text
    // malformed.
    return at == s.size();
}

} // namespace reader
