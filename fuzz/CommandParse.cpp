// Script texts of command links as books and pages write them. A parsed
// command written back as a script parses to the same record, and the
// second command of a text starts inside it.
#include "reader/app/commands/CommandLink.h"
#include "reader/engine/render/PageHotspots.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <string>

using foundation::ByteString;
using namespace reader;

namespace {

// The result is null for a number outside 0 to 7. Entry 0 is the empty string, so a command
// without an object prefix still gets a usable, non-null name.
const char* objectName(int32_t object)
{
    static const char* names[] = {"", "document.", "bookmarks.", "window.", "history.", "library.", "cart.", "selection."};
    return object >= 0 && object < 8 ? names[object] : nullptr;
}

const char* commandNameOf(int32_t id)
{
    // The position in this table is the command id, so the null entries at 33 and 38 must stay to
    // keep later names in place: "dial" is 34 only because 33 is held.
    static const char* names[] = {"open", "close", "increase_font", "decrease_font", "goto_page", "goto_page_relative",
                                  "goto_first_page", "goto_last_page", "goto_toc", "goto_guide", "search", "add",
                                  "display_list", "previous", "next", "back", "forward", "book_details",
                                  "edit_category", "goto", "browse", "display_tip", "details", "create_category",
                                  "play_music", "start_recorder", "play_music_ex", "index_search", "move_table",
                                  "display_bookmark_tip", "filtered_index_search", "edit", "delete", nullptr, "dial",
                                  "reset", "submit", "cond_index_search", nullptr, "copy", "highlight", "annotate",
                                  "lookup", "start_popup_viewer", "start_external_app", "open_sync",
                                  "goto_random_entry", "send_to_pda", "start_web_browser"};
    return id >= 0 && id < 49 ? names[id] : nullptr;
}

// The length is passed along, so a NUL byte inside an argument does not cut the script short.
ByteString bytes(const std::string& s)
{
    return ByteString(s.data(), uint32_t(s.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const ByteString text(data, uint32_t(size));
    CommandRecord record;
    // This value marks that no second command was reported.
    uint32_t end = uint32_t(-1);
    if (!parseCommand(text, record, &end))
        return 0;
    if (end != uint32_t(-1)) {
        // Checked before the subtraction below, which would wrap if end passed size. With size 20
        // and end 12, the rest is 8 bytes; end equal to size leaves an empty rest.
        fuzzing::check(end > 0 && end <= size);
        ByteString rest;
        rest.assignSubstring(text, end, uint32_t(size) - end);
        CommandRecord second;
        // The result is ignored, since the rest need not be a valid command.
        parseCommand(rest, second, nullptr);
    }
    const char* object = objectName(record.object);
    const char* name = commandNameOf(record.command);
    // Must come before the script is built, as a std::string cannot be made from a null pointer.
    fuzzing::check(object && name);
    std::string script = std::string(object) + name + "(";
    for (const CommandArgument& argument : record.arguments) {
        if (argument.numeric)
            script += std::string(argument.text.view());
        else
            script += "'" + std::string(engine::escapeScriptString(argument.text).view()) + "'";
        // The last argument gets a separator too: object 1, command 4 and numeric 5 give
        // "document.goto_page(5, )", which must still parse as one argument.
        script += ", ";
    }
    script += ")";
    CommandRecord again;
    fuzzing::check(parseCommand(bytes(script), again, nullptr));
    // Equal counts here keep the loop's index valid for both records.
    fuzzing::check(again.command == record.command && again.object == record.object &&
                   again.count() == record.count());
    for (uint32_t i = 0; i < record.count(); ++i)
        fuzzing::check(again.arguments[i].numeric == record.arguments[i].numeric &&
                       again.arguments[i].text.view() == record.arguments[i].text.view());
    return 0;
}
