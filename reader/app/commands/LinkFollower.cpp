/*
 * Turns a clicked link into one call, chosen by the link's kind. Text, dictionary and position
 * links move the view itself, index entries go to the popups of the view's controller, and scripts
 * and commands are passed on with the click point and the link's origin. The answer is that of the
 * call made, so false can also mean an unreadable location or missing popups.
 */
#include "reader/app/commands/LinkFollower.h"

#include "reader/app/commands/CommandLink.h"
#include "reader/app/commands/CommandRecord.h"
#include "reader/app/popups/DictionaryPopupList.h"
#include "reader/app/popups/PopupList.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/view/ReaderView.h"

#include <string>

namespace reader {

bool followLink(FrameView& view, const foundation::LinkValue* link, const foundation::Point& at)
{
    if (!link)
        return false;
    switch (link->kind) {
    case foundation::LINK_TEXT:
        return view.navigate(link->target);
    case LINK_DICTIONARY: { // a location text and the text position to open it at
        engine::Location location;
        if (!location.parseText(link->target))
            return false;
        return view.open(location, CommandRecord::openAtPosition(link->position));
    }
    case foundation::LINK_POSITION:
        // The sign is tested before the cast, which would turn -1 into 4294967295.
        return link->position >= 0 && view.gotoPosition(uint32_t(link->position));
    case LINK_INDEX_ENTRY: { // a dictionary's location text and an entry number
        ReaderPopups* popups = view.controller ? view.controller->ensurePopups() : nullptr;
        return popups && popups->openIndexEntryLink(link->position, link->target, at);
    }
    case foundation::LINK_SCRIPT:
        return runScript(view, link->target, at, link->origin);
    case foundation::LINK_COMMAND_PLAIN:
    case foundation::LINK_COMMAND:
    case foundation::LINK_COMMAND_TEXT: {
        // The three command kinds share one record and differ in its argument: none, the position
        // written as decimal text, or the target text.
        CommandRecord record;
        record.command = link->commandId;
        record.object = link->objectId;
        if (link->kind == foundation::LINK_COMMAND)
            record.add(foundation::ByteString::fromCString(std::to_string(link->position).c_str()), true);
        else if (link->kind == foundation::LINK_COMMAND_TEXT)
            record.add(link->target, false);
        return dispatchCommand(view, record, at, link->origin);
    }
    default:
        return false;
    }
}

} // namespace reader
