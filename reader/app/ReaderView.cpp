#include "reader/app/ReaderView.h"

#include "reader/app/ReaderController.h"
#include "reader/app/ReaderPreferences.h"

#include "foundation/CodePage.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/library/DocumentLibrary.h"

#include <cstring>

using foundation::ByteString;

namespace reader {

ReaderView::~ReaderView() { stop(); }

bool ReaderView::start(bool hasLocation)
{
    started_ = true;
    if (hasLocation)
        return true;
    if (preferences && !preferences->startWithLibrary && openLastDocument())
        return true;
    return navigate(ByteString::fromCString("oeb:library"));
}

void ReaderView::stop()
{
    document_ = nullptr;
    fragment_ = ByteString();
    started_ = false;
}

bool ReaderView::navigate(const ByteString& text)
{
    // The browser hand-off comes with the web commands; nothing opens here.
    if (text.view().substr(0, 5) == "http:")
        return false;
    engine::Location location;
    if (!location.parse(text, currentLocation()))
        return false;
    ByteString fragment;
    engine::locationFragment(text, fragment);
    return openLocation(location, fragment);
}

bool ReaderView::openLocation(engine::Location& location, const ByteString& fragment)
{
    if (!library)
        return false;
    if (location.isInternal())
        closeCurrent();
    foundation::RefPtr<engine::LibraryDocument> found = library->find(location, currentLocation());
    return showDocument(found.get(), fragment, true);
}

bool ReaderView::openLastDocument()
{
    if (!preferences || !library || preferences->lastBook.isEmpty())
        return false;
    foundation::String path(preferences->lastBook);
    path.convertToAnsi();
    const ByteString text(path.data(), path.byteLength());
    const bool reported = library->setReportErrors(false);
    const bool opened = navigate(text);
    library->setReportErrors(reported);
    return opened;
}

bool ReaderView::showDocument(engine::LibraryDocument* document, const ByteString& fragment, bool finish)
{
    bool changed = false;
    if (!switchDocument(document, changed))
        return false;
    bool wholeRepaint = false;
    if (!showFragment(fragment, changed, wholeRepaint)) {
        closeCurrent();
        return false;
    }
    finishShow(finish, changed, wholeRepaint);
    return true;
}

bool ReaderView::switchDocument(engine::LibraryDocument* document, bool& changed)
{
    changed = false;
    if (!document)
        return false;
    if (document_ && document_->location.compare(document->location) == 0)
        return true;
    changed = true;
    closeCurrent();
    document_ = document;
    fragment_ = ByteString();
    if (document->location.isInternal() || !preferences)
        return true;
    ByteString text;
    if (document->location.toText(text)) {
        preferences->lastBook.clearCodes();
        preferences->lastBook.assign(text.data(), text.length(), foundation::ansiCodePage());
        preferences->lastBook.selectAll();
        preferences->save();
    }
    return true;
}

bool ReaderView::showFragment(const ByteString& fragment, bool changed, bool& wholeRepaint)
{
    // An empty fragment or a bare "#" keeps the place; named places need the
    // layout of the document.
    wholeRepaint = changed;
    if (fragment.isEmpty() || fragment.view() == "#")
        return true;
    fragment_ = fragment;
    return true;
}

void ReaderView::finishShow(bool finish, bool changed, bool wholeRepaint)
{
    if (!finish)
        return;
    if (changed && controller)
        controller->onDocumentOpened(document_.get());
    if (canvas && (wholeRepaint || changed))
        canvas->invalidate(nullptr);
}

void ReaderView::closeCurrent()
{
    document_ = nullptr;
    fragment_ = ByteString();
}

void ReaderView::applyPreferences()
{
    if (canvas && document_)
        canvas->invalidate(nullptr);
}

} // namespace reader
