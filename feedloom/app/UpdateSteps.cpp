// The steps of an update between its start and its end, all on the update
// thread with the catalogue locked: what is due, the templates, the
// subscriptions rebuilt from their stored data, the extraction with its
// events, rendering, the book and the failure report.
#include "feedloom/app/AnsiText.h"
#include "feedloom/app/Channels.h"
#include "feedloom/app/DueMatrix.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/FeedloomConfiguration.h"
#include "feedloom/app/FeedloomDialogs.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/UpdateRun.h"
#include "feedloom/core/ErrorLog.h"
#include "feedloom/core/Url.h"
#include "feedloom/pipeline/Extractor.h"
#include "feedloom/pipeline/OebPackage.h"
#include "feedloom/pipeline/PrcPublisher.h"
#include "feedloom/pipeline/XslRenderingEngine.h"
#include "foundation/files/FileSystem.h"
#include "platform/controls/Dialog.h"
#include "platform/system/Paths.h"
#include "platform/system/Time.h"

#include <string>

namespace feedloom {

using foundation::String;

namespace {

constexpr int32_t BOOK_COMPRESSION = 1;
constexpr int32_t BOOK_TYPE_GAZZEL = 257;
constexpr int32_t BOOK_CODE_PAGE = 1252;

// An index that is negative or past the end reads as not due. A row may therefore be shorter than
// the item list, as the empty one that renderUnfetched can pass.
bool rowFlag(const std::vector<bool>& row, int32_t j)
{
    return j >= 0 && size_t(j) < row.size() && row[size_t(j)];
}

bool exists(const String& path)
{
    return foundation::isRegularFile(path);
}

// "FILE:x" passes, while "file" has only four bytes and does not. downloadGazzel hands the result
// to the extractor with each subscription.
bool startsWithFileScheme(const String& address)
{
    const std::string a = ansiBytes(address);
    return a.size() >= 5 && equalsAsciiNoCase(a.substr(0, 5), "file:");
}

// The downloaded template's list must hold this subscription; a nameless
// first subscription is the one its own address serves.
bool holdsSubscription(SubscriptionList& fresh, const String& name)
{
    const std::string wanted = ansiBytes(name);
    for (const auto& s : fresh)
        if (equalsAsciiNoCase(ansiBytes(s->name()), wanted))
            return true;
    // This changes the list itself, so the name is already in place when refreshTemplates gives
    // the same list to mergeFresh.
    if (!fresh.empty() && fresh.front()->name().isEmpty()) {
        fresh.front()->setName(name);
        return true;
    }
    return false;
}

// The user pointer is the app that downloadGazzel gave the extractor, and callerValue is the
// catalogue index it gave addGazzel.
void extractionCallback(void* user, int32_t callerValue, int32_t event, int32_t argument, void* pointer)
{
    static_cast<FeedloomApp*>(user)->onExtractionEvent(callerValue, event, argument, pointer);
}

} // namespace

void FeedloomApp::buildDueMatrix(std::vector<bool>& due, DueMatrix& matrix)
{
    // The qualification is needed: inside the class the plain name finds this two-argument method,
    // which hides the free function.
    feedloom::buildDueMatrix(catalogue, due, matrix);
}

bool FeedloomApp::anyItemDue(const DueMatrix& matrix)
{
    for (size_t i = 0; i < matrix.rows.size(); ++i)
        if (rowHasDue(matrix, int32_t(i)))
            return true;
    return false;
}

// Downloads into the file and tries again for as long as handleWebResult asks for it. On success
// the file is left as the download made it, for the caller to read or copy. On failure it is
// closed and a warning is registered.
bool FeedloomApp::downloadTemplate(const String& address, foundation::File& file)
{
    int32_t result = 0;
    String resolved;
    do {
        UrlRef ref;
        ref.reference.assignFrom(address);
        ref.reference.selectAll();
        result = webConnector->download(ref, file, resolved, 0, nullptr, nullptr);
        if (result == 0)
            return true;
        // Closed after each failed attempt, so neither the next attempt nor the caller meets a
        // half-received file still open.
        file.close();
    } while (handleWebResult(*webConnector, resolved, result, updateMode));
    // The address (without a login) and the reason, as for a page.
    String shown;
    assignAnsi(shown, removeUrlLogin(ansiBytes(resolved.isEmpty() ? address : resolved)));
    foundation::ErrorState report;
    report.setWarning(EXTRACTOR_WARNING_REQUEST, registerErrorContextString(shown, CONTEXT_URL), result);
    return false;
}

// Renews the templates of subscriptions that have a due item. The result is true on every path,
// also when offline: trouble shows only in a subscription's failed flag, which downloadGazzel
// reads later.
bool FeedloomApp::refreshTemplates(const DueMatrix& matrix)
{
    if (!internetOpen || !webConnector)
        return true;
    // Comes before the loop because mergeFresh changes the catalogue there, and fillTree fills the
    // tree again afterwards.
    saveTreeSelections();
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        if (!rowHasDue(matrix, i))
            continue;
        GazzelSubscription* s = catalogue.subscription(i);
        s->createFolder();
        if (!s->xmlExtraction().isEmpty()) {
            foundation::File file;
            SubscriptionList fresh;
            FeedloomConfiguration configuration;
            // An error page served as a success must not replace a working
            // template: it is stored only once it reads as this subscription.
            if (downloadTemplate(s->xmlExtraction(), file) && configuration.loadFile(file, fresh, nullptr) &&
                holdsSubscription(fresh, s->name()) &&
                file.copyTo(ansiBytes(s->gazzelPath()).c_str(),
                    foundation::FILE_ACCESS_WRITE | foundation::FILE_CREATE_ALWAYS)) {
                // Reached only once the copy to gazzelPath has succeeded, so the catalogue does
                // not take over a template that was not stored.
                catalogue.mergeFresh(fresh);
                // The merge may have put another object at this index, so the pointer is fetched
                // again before the lines below use it.
                s = catalogue.subscription(i);
            }
        }
        foundation::File xsl;
        if (downloadTemplate(s->xslRendering(), xsl))
            xsl.copyTo(ansiBytes(s->xslPath()).c_str(), foundation::FILE_ACCESS_WRITE | foundation::FILE_CREATE_ALWAYS);
        // A failed download alone does not fail the subscription, since files stored by an earlier
        // update still serve. It fails when either file is absent from the disk.
        if (!exists(s->gazzelPath()) || !exists(s->xslPath()))
            s->setFailed(true);
    }
    fillTree();
    return true;
}

// Handles subscriptions that are due although none of their items is: they are rendered without
// extraction and with no picture list.
void FeedloomApp::renderUnfetched(const std::vector<bool>& due, const DueMatrix& matrix)
{
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        if (!isDueFlag(due, i) || rowHasDue(matrix, i))
            continue;
        GazzelSubscription& s = *catalogue.subscription(i);
        // Nothing in this row is due, so if some items have failed, renderGazzel goes on only for
        // an item that was not selected in the last build.
        const std::vector<bool> none = size_t(i) < matrix.rows.size() ? matrix.rows[size_t(i)] : std::vector<bool>();
        const bool built = renderGazzel(s, none, nullptr) && buildGazzelPrc(s);
        sendPrcToConduit(s, built ? CONDUIT_BOOK_BUILT : CONDUIT_BOOK_KEPT);
    }
}

// Queues the due subscriptions, then runs them all in extractAll, whose events arrive in
// onExtractionEvent. That handler renders, builds and counts pages, and the counts are turned into
// timings here afterwards. The two methods share dueMatrix and renderedFlags_, which must be set
// before extraction starts.
bool FeedloomApp::downloadGazzel(const std::vector<bool>& due, DueMatrix& matrix)
{
    if (!internetOpen)
        return true;
    dueMatrix = &matrix;
    // Every flag starts false, so a subscription whose rendering never ran gets no book when its
    // DONE event comes.
    renderedFlags_.assign(size_t(catalogue.count()), false);
    Extractor extractor(webConnector.get(), &extractionCallback, this);
    std::vector<int32_t> added;
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        if (!isDueFlag(due, i) || !rowHasDue(matrix, i))
            continue;
        GazzelSubscription& s = *catalogue.subscription(i);
        // Left out of the queue and of the added list, so its counters and timings stay as they
        // were, but the conduit still hears that the old book is kept.
        if (s.isFailed()) {
            sendPrcToConduit(s, CONDUIT_BOOK_KEPT);
            continue;
        }
        const std::vector<bool>& row = matrix.rows[size_t(i)];
        extractor.addGazzel(s.radix(), std::vector<uint8_t>(row.begin(), row.end()), i,
            startsWithFileScheme(s.xmlExtraction()));
        // REQUEST events count up from these zeros, so they must be set before extractAll. Items
        // that are not due keep their old page counts, which is why the sum below skips them.
        s.setOwnPages(0);
        s.setReceived(0);
        for (int32_t j = 0; j < s.itemCount(); ++j)
            if (rowFlag(row, j))
                s.item(j)->setPages(0);
        added.push_back(i);
    }
    if (!added.empty()) {
        const uint64_t before = platform::currentFileTime();
        extractor.extractAll();
        const uint64_t after = platform::currentFileTime();
        // File times count units of 100 ns, so 25,000,000 units give 2 whole seconds. A clock set
        // back during the run gives 0 instead of a huge unsigned difference.
        const uint64_t elapsed = after > before ? (after - before) / 10000000u : 0;
        // Only the subscriptions whose counters this update reset count: a
        // failed one still holds the figures of an earlier update.
        int64_t pages = 0;
        for (int32_t i : added) {
            const GazzelSubscription& s = *catalogue.subscription(i);
            pages += s.ownPages();
            for (int32_t j = 0; j < s.itemCount(); ++j)
                if (rowFlag(matrix.rows[size_t(i)], j))
                    pages += s.item(j)->pages();
        }
        // With 30 seconds and 12 pages this is 2.5, stored below as 2500. No pages gives 0 and
        // avoids the division.
        const float secondsPerPage = pages ? float(elapsed) / float(pages) : 0.0f;
        for (int32_t i : added) {
            GazzelSubscription& s = *catalogue.subscription(i);
            // Rendering may have set this flag during extractAll. Such a subscription keeps its
            // earlier time per file and file counts.
            if (s.isFailed())
                continue;
            s.setTimePerFile(int32_t(secondsPerPage * 1000.0f));
            for (int32_t j = 0; j < s.itemCount(); ++j)
                if (rowFlag(matrix.rows[size_t(i)], j) && !s.item(j)->isFailed())
                    s.item(j)->setFileCount(s.item(j)->pages());
        }
    }
    // The matrix belongs to the caller, so the pointer must not outlive this call.
    dueMatrix = nullptr;
    return extractor.errorCode == 0;
}

// The index is the one given to addGazzel, and an unknown one is ignored. EXTRACTED must precede
// DONE for a subscription, because it stores the rendering result that DONE needs before it builds
// the book.
void FeedloomApp::onExtractionEvent(int32_t index, int32_t event, int32_t argument, void* pointer)
{
    GazzelSubscription* s = catalogue.subscription(index);
    if (!s)
        return;
    switch (event) {
    case EXTRACTOR_EVENT_DONE: {
        // A rendering that failed leaves the previous book in place.
        const bool rendered = size_t(index) < renderedFlags_.size() && renderedFlags_[size_t(index)];
        // The tests run left to right, so the book file is not touched unless the page was
        // rendered in this run.
        const bool built = !s->isFailed() && rendered && buildGazzelPrc(*s);
        if (built) {
            sendToDeviceType(s->prcPath());
            *builtFlags.at(uint32_t(index)) = true;
        }
        sendPrcToConduit(*s, built ? CONDUIT_BOOK_BUILT : CONDUIT_BOOK_KEPT);
        setStatus(STRING_GAZZEL_SENT, s);
        break;
    }
    case EXTRACTOR_EVENT_EXTRACTED:
        // The matrix is set only while downloadGazzel runs. Here the event's pointer carries the
        // picture list for the rendering.
        if (dueMatrix && size_t(index) < dueMatrix->rows.size()) {
            const bool rendered = renderGazzel(*s, dueMatrix->rows[size_t(index)],
                static_cast<foundation::Storage<PictureEntry>*>(pointer));
            if (size_t(index) < renderedFlags_.size())
                renderedFlags_[size_t(index)] = rendered;
        }
        break;
    case EXTRACTOR_EVENT_REQUEST:
        // Argument 0 is a page of the subscription itself and n is a page of item n - 1, so 3
        // counts for item(2). The total received grows in either case.
        if (argument == 0)
            s->setOwnPages(s->ownPages() + 1);
        else if (GazzelItem* item = s->item(argument - 1))
            item->setPages(item->pages() + 1);
        s->setReceived(s->received() + 1);
        onPageReceived(index);
        break;
    case EXTRACTOR_EVENT_ITEM_FAILED:
        // Item numbers start at 1 here too. Only the item is marked, and renderGazzel decides
        // later whether the rest is enough for a book.
        if (argument >= 1 && argument <= s->itemCount())
            s->item(argument - 1)->setFailed(true);
        break;
    default:
        break;
    }
}

// Decides whether the usable items justify a new page, then runs the engine on them. Refusals go
// through notBuilt, which also marks the subscription failed; an engine error returns false
// without setting that mark.
bool FeedloomApp::renderGazzel(GazzelSubscription& s, const std::vector<bool>& row,
    foundation::Storage<PictureEntry>* images)
{
    const auto notBuilt = [&] {
        setStatus(STRING_GAZZEL_NOT_BUILT, &s);
        s.setFailed(true);
        return false;
    };
    if (!exists(s.xslPath()))
        return notBuilt();
    int32_t wanted = 0, failed = 0;
    for (int32_t j = 0; j < s.itemCount(); ++j) {
        GazzelItem& item = *s.item(j);
        if (!item.isSelected() || !item.isRegular())
            continue;
        ++wanted;
        if (item.isFailed()) {
            // Removes the failed item's data, so none from this or an earlier run stays behind.
            foundation::deleteFile(item.dataFile());
            ++failed;
        }
    }
    // Also true for 0 and 0: a subscription with no selected regular item is not built.
    if (failed == wanted)
        return notBuilt();
    // After a partial failure, a surviving item must be due now or absent from the last build.
    // With three wanted, one failed and the other two neither due nor new, rendering would add
    // nothing, so it is refused.
    if (failed > 0) {
        bool somethingNew = false;
        for (int32_t j = 0; j < s.itemCount(); ++j) {
            const GazzelItem& item = *s.item(j);
            if (item.isSelected() && !item.isFailed() && (!item.isSelectedInBuild() || rowFlag(row, j)))
                somethingNew = true;
        }
        if (!somethingNew)
            return notBuilt();
    }
    XslRenderingEngine engine;
    setStatus(STRING_GAZZEL_RENDERING, &s);
    engine.setRadix(s.radix());
    // The subscription's own data always comes first; a selected item numbered 4 that has not
    // failed then adds "data4".
    engine.addDataSource(ansiText("data"));
    for (int32_t j = 0; j < s.itemCount(); ++j) {
        const GazzelItem& item = *s.item(j);
        if (item.isSelected() && !item.isFailed())
            engine.addDataSource(ansiText("data" + std::to_string(item.number())));
    }
    if (images)
        engine.setBaseUrl(images, s.xslRendering());
    engine.render();
    setStatus(STRING_GAZZEL_RENDERED, &s);
    return engine.errorCode == 0;
}

// Turns the page at the radix plus ".html" into the book at prcPath. It must follow a successful
// renderGazzel, as both callers ensure.
bool FeedloomApp::buildGazzelPrc(GazzelSubscription& s)
{
    setStatus(STRING_GAZZEL_BUILDING, &s);
    // Whole paths: the update thread never moves the process's current
    // folder, which express publication on the GUI thread relies on.
    const std::string html = ansiBytes(s.radix()) + ".html";
    const std::string book = ansiBytes(s.prcPath());
    bool written = false;
    {
        OebPackage package;
        if (package.fromHtmlFile(html, ansiBytes(s.ansiTitle()).c_str())) {
            PrcPublisher publisher(package);
            written = publisher.generate(book.c_str(), BOOK_COMPRESSION, BOOK_TYPE_GAZZEL, BOOK_CODE_PAGE);
            // Warnings are logged whether or not the book was written; the error text is added
            // only on failure.
            for (const std::string& warning : publisher.warnings())
                logPublisherWarning(warning);
            if (!written)
                logPublisherWarning(publisher.errorText());
        }
    }
    if (written) {
        // Build state and size change only after a successful write, so a failed one leaves the
        // record of the previous book. An unreadable size keeps the old value.
        s.markBuilt();
        uint32_t size = 0;
        if (foundation::getFileSize(book.c_str(), size))
            s.setFileSize(int32_t(size));
    }
    return written;
}

// Failure marks last until this runs; left standing, they would make downloadGazzel skip the
// subscription.
void FeedloomApp::clearFailures()
{
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        GazzelSubscription& s = *catalogue.subscription(i);
        s.setFailed(false);
        for (int32_t j = 0; j < s.itemCount(); ++j)
            s.item(j)->setFailed(false);
    }
}

void FeedloomApp::resetBuiltFlags()
{
    // The DONE event writes at a catalogue index, so the flags must be sized to the catalogue
    // before extraction.
    builtFlags.reset(uint32_t(catalogue.count()));
    for (int32_t i = 0; i < catalogue.count(); ++i)
        *builtFlags.at(uint32_t(i)) = false;
}

bool FeedloomApp::hasFailed(const GazzelSubscription& s)
{
    bool failed = s.isFailed();
    for (int32_t j = 0; j < s.itemCount() && !failed; ++j)
        failed = s.item(j)->isFailed();
    return failed;
}

// The text is dropped when there is no log or its lock is not obtained. Once locked, every path
// reaches the unlock.
void logPublisherWarning(const std::string& text)
{
    ErrorLog* errorLog = ErrorLog::instance();
    if (!errorLog || !errorLog->lock())
        return;
    const std::u16string line = u"Warning(prcgen): " + platform::osTextToWide(platform::ansiToOsText(text)) + u"\r\n";
    // Points into line, which must live until writeLine returns.
    const char16_t* pieces[] = {line.c_str()};
    errorLog->writeLine(pieces, 1);
    errorLog->flush();
    errorLog->unlock();
}

// Failed subscriptions "Daily" and "Sport" give "Daily=&Sport=". With no failure the text is empty
// and the result false.
bool FeedloomApp::failedNamesQuery(String& out)
{
    std::string query;
    bool any = false;
    for (int32_t i = 0; i < catalogue.count(); ++i) {
        const GazzelSubscription& s = *catalogue.subscription(i);
        if (!hasFailed(s))
            continue;
        if (any)
            query += '&';
        query += ansiBytes(s.name()) + "=";
        any = true;
    }
    out = ansiText(query);
    return any;
}

bool FeedloomApp::confirmUploadHost(const String& url)
{
    // The address follows the loaded text directly, so any space between them must be part of the
    // resource.
    const std::string text = ansiBytes(loadString(STRING_CONFIRM_UPLOAD_HOST)) + ansiBytes(url);
    return messageBox(messageOwner(false), loadString(STRING_CAPTION), ansiText(text),
               platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_SETFOREGROUND) == platform::IDYES;
}

} // namespace feedloom
