/*
 * Carries out the commands of scripts and links on a window's view. runScript parses a text into
 * one or two records: an open followed by a second command goes to the view as a pair, anything
 * else goes to dispatchCommand. That picks the handlers and builds a Dispatch for the one call,
 * which routes first by object, then by command id. Navigation mostly returns the view's own
 * answer, while actions of the handlers often return a fixed value. Handlers may be absent, so
 * they are checked before use.
 */
#include "reader/app/commands/CommandHandlers.h"
#include "reader/app/commands/CommandLink.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/ReaderView.h"

#include "platform/system/Files.h"
#include "reader/engine/library/Location.h"

#include <array>
#include <string>
#include <string_view>

namespace reader {

namespace {

using foundation::ByteString;
using foundation::Point;

// Also false when there is no argument i, so callers may test an optional argument without
// checking the count first.
bool isText(const CommandRecord& record, uint32_t i)
{
    return i < record.count() && !record.arguments[i].numeric;
}

// The confirmation box takes its details as texts, so a note number is written out for it: 12
// becomes "12".
ByteString decimal(uint32_t n)
{
    const std::string s = std::to_string(n);
    return ByteString(s.data(), uint32_t(s.size()));
}

// Runs one record and is then thrown away. It keeps references to the view and the record, so
// neither may go away before run() returns.
class Dispatch {
public:
    // Every origin except LINK_FROM_GENERATED counts as book content, so an origin added later is
    // asked about by default.
    Dispatch(FrameView& view, CommandHandlers* handlers, const CommandRecord& record, const Point& at, int32_t origin)
        : view_(view), handlers_(handlers), r_(record), at_(at), fromBook_(origin != foundation::LINK_FROM_GENERATED)
    {
    }

    // The result is the view's answer for navigation. Cart and selection commands give false even
    // when they did something, so false does not mean that the command was refused.
    bool run()
    {
        switch (r_.object) {
        case OBJECT_NONE:
        case OBJECT_WINDOW:
            return window();
        case OBJECT_DOCUMENT:
            return document();
        case OBJECT_BOOKMARKS:
            return bookmarks();
        case OBJECT_HISTORY:
            // Back and forward take no arguments; a stray one refuses the command instead of being
            // ignored.
            if (r_.count() != 0)
                return false;
            return r_.command == CMD_BACK ? view_.back() : r_.command == CMD_FORWARD && view_.forward();
        case OBJECT_LIBRARY:
            return library();
        case OBJECT_CART:
            cart();
            return false;
        case OBJECT_SELECTION:
            selection();
            return false;
        default:
            return false;
        }
    }

private:
    uint32_t argc() const { return r_.count(); }
    ByteString text(uint32_t i) const { return r_.text(i); }
    // Book content asks first; the reader's own pages and bars do not.
    bool allowed(int32_t textId, const std::vector<ByteString>& details)
    {
        // The prompt is reached only for book content. With no handlers there is nobody to ask,
        // and the answer is then no. Call this last in a condition, after the argument checks, so
        // that no question is put for a command that cannot run.
        return !fromBook_ || (handlers_ && handlers_->confirmCommand(textId, details));
    }

    bool window()
    {
        int32_t a = 0, b = 0;
        uint32_t u = 0;
        switch (r_.command) {
        case CMD_OPEN:
            if (argc() == 1 && isText(r_, 0))
                return view_.navigate(text(0));
            // The position arguments come as y, x, width, height, but the rectangle is filled x
            // first: open('a', 'b', 10, 20, 300, 200) gives {20, 10, 300, 200}. If one of the four
            // is missing or not a number, the rectangle stays all zero.
            if (argc() >= 2 && isText(r_, 0) && isText(r_, 1)) {
                foundation::Rect rect{0, 0, 0, 0};
                int32_t y = 0, x = 0, w = 0, h = 0;
                if (argc() >= 6 && r_.signedArgument(2, y) && r_.signedArgument(3, x) && r_.signedArgument(4, w) &&
                    r_.signedArgument(5, h))
                    rect = {x, y, w, h};
                int32_t flag = 1;
                // Only a seventh and last argument of 0 turns resizing off; with any other count,
                // or a value that is not a number, it stays on.
                const bool resize = !(argc() == 7 && r_.signedArgument(6, flag) && flag == 0);
                return view_.openInTarget(text(0), text(1), rect, resize);
            }
            return false;
        case CMD_CLOSE:
            return argc() == 0 && view_.closeWindow();
        case CMD_INCREASE_FONT:
            return argc() == 0 && view_.increaseFont();
        case CMD_DECREASE_FONT:
            return argc() == 0 && view_.decreaseFont();
        case CMD_BROWSE:
            if (handlers_)
                handlers_->runMenuCommand(25);
            return false;
        case CMD_DISPLAY_TIP:
            // Modes other than 0 and 1 are dropped here and never reach the handler.
            if (argc() == 2 && isText(r_, 0) && r_.unsignedArgument(1, u) && u < 2 && handlers_)
                handlers_->showTextPopup(std::string(text(0).view()), int32_t(u), at_);
            return false;
        case CMD_PLAY_MUSIC:
        case CMD_PLAY_MUSIC_EX:
            if (argc() == 1 && isText(r_, 0) && handlers_)
                r_.command == CMD_PLAY_MUSIC ? handlers_->playMusic(text(0)) : handlers_->playMusicEx(text(0));
            return false;
        case CMD_START_RECORDER:
            if (handlers_)
                handlers_->startRecorder();
            return false;
        case CMD_INDEX_SEARCH:
        case CMD_FILTERED_INDEX_SEARCH:
        case CMD_COND_INDEX_SEARCH:
            return view_.indexSearch(r_);
        case CMD_MOVE_TABLE:
            // A missing or non-numeric table number becomes -1. So move_table() shows scrollers
            // for -1, move_table(3) shows them for 3, and move_table(3, -20) calls moveTable with
            // 3 and the point (-20, 0).
            if (!r_.signedArgument(0, a))
                a = -1;
            if (argc() == 2)
                return r_.signedArgument(1, b) && view_.moveTable(a, Point{b, 0});
            return view_.showTableScrollers(a);
        case CMD_DISPLAY_BOOKMARK_TIP:
            // The result is true even when no tip was shown, unlike the text tip above.
            if (argc() == 1 && r_.signedArgument(0, a) && handlers_)
                handlers_->showNoteTip(a, at_);
            return true;
        case CMD_START_POPUP_VIEWER:
            if (argc() >= 1 && isText(r_, 0) && handlers_) {
                // The two sizes count only as a pair. Both are set back to 0 because the first may
                // already have been read when the second turns out not to be a number.
                if (argc() != 3 || !r_.signedArgument(1, a) || !r_.signedArgument(2, b))
                    a = b = 0;
                // A file that popupMediaOf recognises starts without a question; any other file
                // from book content needs a Yes first.
                if (popupMediaOf(text(0).view()) != PopupMedia::NONE || allowed(CONFIRM_OPEN_FILE, {text(0)}))
                    handlers_->startPopupViewer(text(0), a, b);
            }
            return false;
        case CMD_START_EXTERNAL_APP:
            if (argc() >= 1 && isText(r_, 0)) {
                // The question shows the same two texts that are then passed on. Arguments count
                // only when there are exactly two in all; with three or more the program gets an
                // empty text.
                const ByteString arguments = argc() == 2 ? text(1) : ByteString();
                if (allowed(CONFIRM_START_PROGRAM, {text(0), arguments}))
                    view_.startExternalApp(text(0), arguments);
            }
            return false;
        case CMD_OPEN_SYNC:
            if (argc() == 1 && isText(r_, 0))
                view_.openSync(ByteString());
            return false;
        case CMD_SEND_TO_PDA:
            if (argc() >= 1 && isText(r_, 0) && handlers_) {
                const ByteString device = argc() == 2 ? text(1) : ByteString();
                if (allowed(CONFIRM_SEND_TO_DEVICE, {text(0), device}))
                    handlers_->sendToDevice(text(0), device);
            }
            return false;
        case CMD_START_WEB_BROWSER:
            if (argc() >= 1 && isText(r_, 0) && handlers_)
                handlers_->openInBrowser(text(0));
            return false;
        default:
            return false;
        }
    }

    bool document()
    {
        uint32_t u = 0;
        int32_t n = 0;
        switch (r_.command) {
        case CMD_CLOSE:
            return argc() == 0 && view_.closeDocument();
        case CMD_GOTO_PAGE:
            // Without a page number the menu command runs instead, and the result is false because
            // the view has not moved yet.
            if (argc() == 0) {
                if (handlers_)
                    handlers_->runMenuCommand(18);
                return false;
            }
            return argc() == 1 && r_.unsignedArgument(0, u) && view_.gotoPage(int32_t(u));
        case CMD_GOTO_PAGE_RELATIVE:
            return argc() == 1 && r_.signedArgument(0, n) && view_.gotoRelative(n);
        case CMD_GOTO_FIRST_PAGE:
            return argc() == 0 && view_.gotoFirstPage();
        case CMD_GOTO_LAST_PAGE:
            return argc() == 0 && view_.gotoLastPage();
        case CMD_GOTO_TOC:
            return argc() == 0 && view_.gotoToc();
        case CMD_GOTO_GUIDE:
            return argc() == 1 && r_.unsignedArgument(0, u) && view_.gotoGuide(int32_t(u));
        case CMD_SEARCH:
            if (handlers_)
                handlers_->runMenuCommand(4);
            return false;
        case CMD_GOTO_RANDOM_ENTRY:
            if (argc() == 0)
                return view_.gotoRandomEntry(nullptr);
            if (argc() == 1) {
                // The view gets a pointer to this local copy, valid only during the call; the null
                // pointer above stands for no argument.
                const ByteString argument = text(0);
                return view_.gotoRandomEntry(&argument);
            }
            return false;
        default:
            return false;
        }
    }

    bool bookmarks()
    {
        uint32_t u = 0;
        switch (r_.command) {
        case CMD_ADD:
            // Without a text the menu command takes over; with one, the view adds the bookmark
            // directly.
            if (argc() == 0) {
                if (handlers_)
                    handlers_->runMenuCommand(16);
                return false;
            }
            return argc() == 1 && view_.addBookmark(text(0));
        case CMD_DISPLAY_LIST:
            // The list is a page of the reader itself, so showing it is plain navigation to an
            // internal address.
            return argc() == 0 && view_.navigate(ByteString::fromCString("oeb:bookmarks"));
        case CMD_PREVIOUS:
            return argc() == 0 && view_.previousAnnotation();
        case CMD_NEXT:
            return argc() == 0 && view_.nextAnnotation();
        case CMD_GOTO:
            return argc() == 1 && r_.unsignedArgument(0, u) && view_.gotoAnnotation(u, true);
        case CMD_DETAILS:
            if (argc() == 1 && r_.unsignedArgument(0, u) && handlers_)
                handlers_->bookmarkDetails(u);
            return true;
        case CMD_EDIT:
            if (r_.unsignedArgument(0, u) && handlers_)
                handlers_->editNote(u);
            return true;
        case CMD_DELETE:
            // The order matters: a valid number, then the user's consent, then the view's own
            // delete. Only when the view reports that it deleted nothing does the handler try the
            // last book's store, which is the case for the bookmark list.
            if (r_.unsignedArgument(0, u) && allowed(CONFIRM_DELETE_ANNOTATION, {decimal(u)}) &&
                !view_.deleteAnnotation(u) && handlers_)
                handlers_->deleteListedAnnotation(u);
            return true;
        case CMD_OPEN_ANNOTATION:
            return r_.unsignedArgument(0, u) && view_.openAnnotation(u, at_);
        default:
            return false;
        }
    }

    bool library()
    {
        uint32_t u = 0;
        // Library commands return true on every path, including a missing handler, wrong arguments
        // or an unknown command.
        if (!handlers_)
            return true;
        switch (r_.command) {
        case CMD_BOOK_DETAILS:
            if (argc() == 1 && isText(r_, 0)) {
                // Only a book that is there is shown, and a book's link asks first.
                const ByteString path = text(0);
                // The file test comes before the question, so a book's link to a missing file ends
                // without a prompt. Generated pages skip both; bookDetails itself still refuses a
                // path that is not a regular file.
                if ((!fromBook_ || platform::fileExists(std::string(path.view()))) &&
                    allowed(CONFIRM_BOOK_DETAILS, {path}))
                    handlers_->bookDetails(path);
            }
            return true;
        case CMD_EDIT_CATEGORY:
            if (argc() == 1 && r_.unsignedArgument(0, u))
                handlers_->editCategory(u);
            return true;
        case CMD_CREATE_CATEGORY:
            if (argc() == 0)
                handlers_->createCategory();
            return true;
        default:
            return true;
        }
    }

    void cart()
    {
        int32_t n = 0;
        if (!handlers_)
            return;
        switch (r_.command) {
        case CMD_ADD:
            // With one argument it is the item and the list name is empty; with two, the name
            // comes first: add('x') passes ("", "x") and add('gifts', 'x') passes ("gifts", "x").
            if (argc() == 1 && isText(r_, 0))
                handlers_->cartAdd(ByteString(), text(0));
            else if (argc() == 2 && isText(r_, 0) && isText(r_, 1))
                handlers_->cartAdd(text(0), text(1));
            break;
        case CMD_DELETE:
            // Items are added by text but removed by number, so a quoted number is not accepted
            // here.
            if (argc() == 1 && r_.signedArgument(0, n))
                handlers_->cartRemove(ByteString(), n);
            else if (argc() == 2 && isText(r_, 0) && r_.signedArgument(1, n))
                handlers_->cartRemove(text(0), n);
            break;
        case CMD_RESET:
            if (argc() == 0)
                handlers_->cartReset(ByteString());
            else if (argc() == 1 && isText(r_, 0))
                handlers_->cartReset(text(0));
            break;
        case CMD_SUBMIT: {
            // The first value must be a string or it is passed as empty, while the second is taken
            // as written even if it is a number: submit('a', 5) passes "a" and "5".
            const ByteString first = isText(r_, 0) ? text(0) : ByteString();
            const ByteString second = argc() > 1 ? text(1) : ByteString();
            if (allowed(CONFIRM_SUBMIT_CART, {first, second}))
                handlers_->cartSubmit(first, second);
            break;
        }
        default:
            break;
        }
    }

    void selection()
    {
        // Indexed by distance from CMD_COPY, so the four selection ids must stay consecutive and
        // in this order: CMD_ANNOTATE is 41, 41 - 39 = 2, which picks 44.
        static constexpr std::array<int32_t, 4> menu{50, 43, 44, 46}; // copy, highlight, annotate, lookup
        if (r_.command >= CMD_COPY && r_.command <= CMD_LOOKUP && handlers_)
            handlers_->runMenuCommand(menu[size_t(r_.command - CMD_COPY)]);
    }

    FrameView& view_;
    CommandHandlers* handlers_;
    const CommandRecord& r_;
    Point at_;
    bool fromBook_;
};

} // namespace

// Handlers set on the view win over its controller. Both may be null; commands that need only the
// view still work then.
bool dispatchCommand(FrameView& view, const CommandRecord& record, const Point& at, int32_t origin)
{
    CommandHandlers* handlers = view.commandHandlers;
    if (!handlers)
        handlers = view.controller;
    return Dispatch(view, handlers, record, at, origin).run();
}

bool runScript(FrameView& view, const ByteString& text, const Point& at, int32_t origin)
{
    CommandRecord first;
    // parseCommand leaves end alone when there is no semicolon, so starting at the full length
    // means no second command.
    uint32_t end = text.length();
    if (!parseCommand(text, first, &end))
        return false;
    CommandRecord second;
    bool hasSecond = false;
    // In "open('b.prc'); goto_toc()" end is 15 of 25, so "goto_toc()" is parsed as well, with the
    // document as its implied object. A lone trailing semicolon leaves end at the length and adds
    // nothing.
    if (end < text.length()) {
        ByteString rest;
        rest.assignSubstring(text, end, text.length() - end);
        if (!parseCommand(rest, second, nullptr, OBJECT_DOCUMENT))
            return false;
        hasSecond = true;
    }
    // The second command belongs to the document being opened, so the view receives both together
    // and can run it on the new document. After any other first command the second must still
    // parse, but only the first is dispatched.
    if (hasSecond && first.command == CMD_OPEN) {
        if (!isText(first, 0))
            return false;
        engine::Location location;
        // A relative address is resolved against the controller's current location when there is a
        // controller, otherwise against the view's own.
        const engine::Location* base = view.controller ? view.controller->currentLocation() : view.currentLocation();
        if (!location.parse(first.text(0), base))
            return false;
        return view.open(location, second);
    }
    return dispatchCommand(view, first, at, origin);
}

} // namespace reader
