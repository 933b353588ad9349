/*
 * Runs the shared services of one reader window: a table of font faces looked up by index, message
 * boxes built from resource texts, and the layout of bars and page. Bars and popups are created on
 * first use, once a canvas exists, so calls made before that quietly do nothing. Layout starts
 * from the stored bounds, lets the canvas divide them, and keeps the page's share in pageRect_,
 * which picture viewers are then given. Opening a document goes through the same steps: bars,
 * popups, visibility, then layout.
 */
#include "reader/app/commands/ReaderController.h"
#include "reader/app/support/AnsiBytes.h"
#include "reader/app/view/PictureViewer.h"
#include "reader/app/window/ReaderBars.h"
#include "reader/app/window/ReaderPopups.h"

#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/media/VoiceRecorder.h"

#include "foundation/text/CodePage.h"
#include "foundation/ui/DialogHelpers.h"
#include "foundation/stores/AppFiles.h"
#include "platform/Message.h"
#include "platform/controls/ControlTypes.h"
#include "reader/engine/library/DocumentStream.h"
#include "reader/engine/library/LibraryDocument.h"

using foundation::String;

namespace reader {

namespace {

void setAnsi(String& s, const char* text)
{
    s.clearCodes();
    s.assign(text, uint32_t(std::char_traits<char>::length(text)), foundation::ansiCodePage());
    s.selectAll();
}

// Copies the raw bytes in whatever encoding the string holds at that moment. Callers that need
// ANSI bytes pass the string through ansiOf first.
std::string bytesOf(const String& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), s.byteLength());
}

// Converts a copy, so the caller's string keeps its encoding. An empty string skips the conversion
// and comes back empty.
String ansiOf(const String& s)
{
    String copy(s);
    if (!copy.isEmpty())
        copy.convertToAnsi();
    return copy;
}

} // namespace

ReaderController::ReaderController()
{
    fontNames.resize(3);
    setAnsi(fontNames[1].face, "Arial");
    setAnsi(fontNames[2].face, "Courrier New");
}

ReaderController::~ReaderController()
{
    // The recorder can outlive this controller, so it is told to drop its pointer before the
    // object goes away.
    if (VoiceRecorder* recorder = VoiceRecorder::current())
        recorder->forget(this);
}

bool ReaderController::fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const
{
    if (index >= fontNames.size())
        return false;
    isBitmapFont = fontNames[index].bitmapFont != 0;
    name = bytesOf(ansiOf(fontNames[index].face));
    return true;
}

// Both sides are compared as bytes, so the wanted name is brought to ANSI first, the form in which
// new entries are stored. Entries below FIRST_DOCUMENT_FONT are not searched, so a document face
// named "Arial" gets its own entry instead of index 1.
uint8_t ReaderController::fontIndexOf(const String& name)
{
    const std::string wanted = bytesOf(ansiOf(name));
    for (uint32_t i = FIRST_DOCUMENT_FONT; i < fontNames.size(); ++i)
        if (asciiEqualNoCase(bytesOf(fontNames[i].face), wanted))
            return uint8_t(i);
    // Keeps the new index within uint8_t: with at most 255 entries before the insertion, the
    // highest index handed out is 255.
    if (fontNames.size() >= FONT_TABLE_LIMIT)
        return 0;
    // The first document face skips the reserved slots. With the 3 entries of the constructor the
    // index is max(8, 3) = 8 and the table grows to 9, leaving 3 to 7 blank; the next new face
    // gets 9.
    const size_t index = std::max<size_t>(FIRST_DOCUMENT_FONT, fontNames.size());
    fontNames.resize(index + 1);
    fontNames[index].face = ansiOf(name);
    fontNames[index].bitmapFont = 0;
    return uint8_t(index);
}

void ReaderController::setFontEntry(uint8_t index, bool bitmap, const String& face)
{
    // Grows the table just far enough, so entries skipped on the way have an empty face. The
    // uint8_t index keeps this growth within 256 entries.
    if (index >= fontNames.size())
        fontNames.resize(size_t(index) + 1);
    fontNames[index].bitmapFont = bitmap ? 1 : 0;
    fontNames[index].face = face;
}

bool ReaderController::resourceText(int32_t id, String& out) const
{
    // Negative ids are turned away before the cast, which would make them huge unsigned ids.
    if (!appFiles || id < 0 || !appFiles->strings.loadString(out, uint32_t(id)))
        return false;
    return out.convertToAnsi();
}

void ReaderController::messageBox(int32_t captionId, int32_t textId, int32_t kind)
{
    messageBoxAbout(captionId, textId, String(), kind);
}

void ReaderController::messageBoxAbout(int32_t captionId, int32_t textId, const String& detail, int32_t kind)
{
    String caption, text;
    // A caption id of -1 leaves the caption empty and still shows the box; any other caption that
    // cannot be loaded suppresses it.
    if (captionId != -1 && !resourceText(captionId, caption))
        return;
    if (!resourceText(textId, text))
        return;
    if (!detail.isEmpty()) {
        String about(detail);
        about.forceAnsi();
        text.appendChar('\n');
        text.append(about);
    }
    const uint32_t icon = kind == MESSAGE_ERROR     ? platform::MB_ICONERROR
                          : kind == MESSAGE_WARNING ? platform::MB_ICONWARNING
                                                    : platform::MB_ICONINFORMATION;
    foundation::messageBox(canvas ? canvas->window() : nullptr, caption, text, icon);
}

// Builds one text from the message, one line for each usable detail, and the question at the end.
// A resource text that cannot be loaded counts as a refusal, so the command is not carried out
// without the user having been asked.
bool ReaderController::confirmCommand(int32_t textId, const std::vector<foundation::ByteString>& details)
{
    String caption, text, question;
    if (!resourceText(CONFIRM_CAPTION, caption) || !resourceText(textId, text) ||
        !resourceText(CONFIRM_QUESTION, question))
        return false;
    for (const foundation::ByteString& detail : details) {
        if (detail.length() == 0)
            continue;
        String line;
        // A detail that is empty or cannot be converted is left out without cancelling the
        // question.
        if (!detail.toString(line))
            continue;
        line.forceAnsi();
        text.appendChar('\n');
        text.append(line);
    }
    text.appendChar('\n');
    text.append(question);
    return foundation::messageBox(canvas ? canvas->window() : nullptr, caption, text,
                                  platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES;
}

// The pointer leads into the document the view shows now, so fetch it again after the document may
// have changed. Null when there is no view or no document.
engine::Location* ReaderController::currentLocation() const
{
    engine::LibraryDocument* document = view ? view->currentDocument() : nullptr;
    return document ? &document->location : nullptr;
}

void ReaderController::setBounds(const foundation::Rect& rect)
{
    // While the layout is frozen the new rectangle is not even stored, so it has to be set again
    // after thawing. Equal bounds are skipped to avoid a needless layout.
    if (layoutFrozen || rect == bounds)
        return;
    bounds = rect;
    relayout();
}

// Does not look at layoutFrozen, so a direct call lays out with the last stored bounds. The
// counter rises even without a canvas.
void ReaderController::relayout()
{
    ++layoutCount_;
    // The bars take their strips; the page gets what they leave.
    if (canvas) {
        canvas->arrange(pageRect_, bounds);
        // The view holds what the bars leave once it is arranged.
        if (view && !view->bounds().isEmpty())
            pageRect_ = view->bounds();
        // The active element may be something other than a picture viewer, in which case the cast
        // gives null and nothing is moved.
        if (auto* viewer = dynamic_cast<PictureViewer*>(shownElement()))
            viewer->setBounds(pageRect_);
    }
}

// The force flag skips only the check for an unchanged state; it does not override barsAllowed.
// The result is true only when this call left the bars hidden, and false also when it did nothing.
bool ReaderController::showBars(bool shown, bool force)
{
    if (!barsAllowed)
        return false;
    if (!force && (barsShown != 0) == shown)
        return false;
    barsShown = shown ? 1 : 0;
    // The preference holds the opposite sense: bars shown (1) is stored as barsHidden 0.
    if (preferences)
        preferences->barsHidden = barsShown ? 0 : 1;
    if (bars) {
        bars->setShown(barsShown != 0);
        relayout();
        if (canvas)
            canvas->invalidate(nullptr);
    }
    return !barsShown;
}

void ReaderController::setBarsAllowed(bool allowed, bool applyNow)
{
    // Allowing comes first, or bars allowed again could not come back.
    if (allowed)
        barsAllowed = 1;
    // Toggles only when the wanted state differs from the present one. When bars are being
    // forbidden, barsAllowed still has its old value here, because showBars refuses to hide them
    // once it is 0.
    if (allowed != (barsShown != 0) && applyNow)
        toggleBars();
    barsAllowed = allowed ? 1 : 0;
}

void ReaderController::refreshBars()
{
    if (bars)
        bars->refresh();
}

ReaderBars* ReaderController::ensureBars()
{
    if (!bars && canvas)
        bars = std::make_unique<ReaderBars>(*this);
    return bars.get();
}

ReaderPopups* ReaderController::ensurePopups()
{
    if (!popups && canvas)
        popups = std::make_unique<ReaderPopups>(*this);
    return popups.get();
}

void ReaderController::showTextPopup(const std::string& text, int32_t mode, const foundation::Point& at)
{
    if (ReaderPopups* p = ensurePopups())
        p->showTextPopup(text, mode, at);
}

void ReaderController::showBusyMessage(int32_t textId)
{
    if (ReaderPopups* p = ensurePopups())
        p->showBusyMessage(textId);
}

void ReaderController::showBusyMessageWith(int32_t textId, const std::vector<std::string>& arguments)
{
    if (ReaderPopups* p = ensurePopups())
        p->showBusyMessageWith(textId, arguments);
}

// Uses the popups only if they already exist, since there is no message to hide before they are
// made.
void ReaderController::hideBusyMessage()
{
    if (popups)
        popups->hideBusyMessage();
}

void ReaderController::presentDocument(engine::LibraryDocument* document)
{
    if (ReaderBars* b = ensureBars())
        b->present(document ? document->location.id : PRESENTATION_PAGES, barsAllowed != 0);
}

void ReaderController::onDocumentOpened(engine::LibraryDocument* document)
{
    presentDocument(document);
    if (ReaderPopups* p = ensurePopups())
        p->prepareFor(document ? document->location.id : PRESENTATION_PAGES);
    // Returns early when the bars are already shown, and then does no layout, which is why
    // relayout follows in any case. When the bars do change, the window is laid out twice.
    showBars(barsAllowed != 0, false);
    relayout();
}

// A returned viewer does not mean the picture loaded: null means there are no bars to host it,
// while a failed load or attach gives a viewer with loaded set to false.
std::unique_ptr<PictureViewer> ReaderController::makePictureViewer(const uint8_t* data, size_t length, bool& loaded,
                                                                   bool onCanvas)
{
    loaded = false;
    ReaderBars* host = ensureBars();
    if (!host)
        return nullptr;
    auto viewer = std::make_unique<PictureViewer>(host, canvas);
    if (preferences)
        viewer->setBackground(preferences->backgroundColour());
    // load reports failure as true, hence the inverted name. Attaching is tried only after a
    // successful load and only when onCanvas is set.
    const bool loadFailed = viewer->load(data, length);
    loaded = !loadFailed && (!onCanvas || viewer->attach(canvas));
    // A sub-view made by the view starts in the page's place.
    viewer->setBounds(pageRect_);
    return viewer;
}

foundation::WindowElement* ReaderController::shownElement() const
{
    return view ? view->activeElement() : nullptr;
}


void ReaderController::closeWindow()
{
    // sendMessage returns only after the window has handled WM_CLOSE, so the closing work runs
    // inside this call.
    if (canvas && canvas->window())
        platform::sendMessage(canvas->window(), platform::WM_CLOSE, 0, 0);
}

bool ReaderController::chooseBookFile(String& path)
{
    static const struct {
        int32_t textId;
        const char* pattern;
    } parts[] = {{138, "*.PRC;*.PDB"}, {137, "*.HTML;*.HTM"}, {136, "*.TXT"}, {139, "*.*"}};
    std::string filterBytes;
    for (const auto& part : parts) {
        String description;
        if (resourceText(part.textId, description))
            filterBytes += bytesOf(description);
        filterBytes.push_back('\0');
        filterBytes += part.pattern;
        filterBytes.push_back('\0');
    }
    // The filter is a run of description and pattern pairs, each part ended by a NUL, such as
    // "Text\0*.TXT\0". This extra NUL marks the end of the list.
    filterBytes.push_back('\0');
    String filter;
    // The length is passed explicitly because the text contains NULs, and a length found by
    // scanning would stop after the first description.
    filter.assign(filterBytes.data(), uint32_t(filterBytes.size()), foundation::ansiCodePage());
    filter.selectAll();
    return foundation::chooseFile(nullptr, canvas ? canvas->window() : nullptr, filter, path, true, nullptr);
}

} // namespace reader
