// The scheduler's main loop, its slots and the scheduling rule. Each slot
// keeps its own state, so a Gazzel whose template could not be loaded ends
// like any other, without the engine's flags standing in for it.
#include "feedloom/pipeline/Extractor.h"

#include "feedloom/core/ErrorLog.h"
#include "feedloom/core/Url.h"
#include "feedloom/core/Utf8Text.h"
#include "feedloom/core/WebConnector.h"
#include "feedloom/pipeline/EngineText.h"
#include "foundation/system/SyncHandle.h"

namespace feedloom {

using foundation::String;
using foundation::XmlParser;

namespace {

constexpr uint32_t PICTURE_ROOM = 40;

// Runs on the task's own thread and reports only through the task's fields; the main loop reads
// them in answer once the thread has ended, so no lock is taken here.
uint32_t fetchTaskProc(void* argument)
{
    FetchTask* task = static_cast<FetchTask*>(argument);
    if (!task || !task->connector)
        return uint32_t(-1);
    // The address is checked before the connector is touched. localFiles was fixed by queueTask
    // before the task could start, so a refused address ends as WEB_INVALID_URL and goes through
    // failRequest like any failed download.
    if (!isAllowedAddress(task->url, task->localFiles)) {
        task->finalUrl.assignFrom(task->url);
        task->result = WEB_INVALID_URL;
        return uint32_t(-1);
    }
    UrlRef ref;
    ref.reference.assignFrom(task->url);
    ref.reference.selectAll();
    // One attempt, whatever the result: a retry is the next update's.
    task->result = task->connector->download(ref, task->target, task->finalUrl, task->kind, nullptr, nullptr);
    task->contentType = ref.contentType;
    return task->result == WEB_OK ? 0 : uint32_t(-1);
}

} // namespace

Extractor::Extractor(WebConnector* connector, ExtractorCallback callback, void* user)
    : connector_(connector), callback_(callback), user_(user)
{
    radixes_.reserve(11);
    callerValues_.reserve(6);
    dueRows_.reserve(11);
    allTasks_.reserve(31);
    // The engines are made once and live as long as the extractor; finishGazzel resets a slot's
    // engine so that the next Gazzel can use it.
    for (auto& e : engines_)
        e = std::make_unique<ExtractionEngine>();
    pictures_.reset(PICTURE_ROOM);
}

Extractor::~Extractor()
{
    // A task's thread writes into the task: it is joined before the task goes.
    for (uint32_t i = 0; i < taskCount(); ++i)
        if (stateAt(i) == TASK_RUNNING)
            if (foundation::Thread* t = taskAt(i))
                foundation::waitForHandle(t->handle(), foundation::INFINITE);
}

void Extractor::addGazzel(const String& radix, const std::vector<uint8_t>& due, int32_t callerValue, bool local)
{
    // Taken before the rows grow. One index n serves radixes_, callerValues_, dueRows_ and
    // localFlags_, so the four must get exactly one entry per call; the entry is added even when
    // the error is set.
    const bool inStep = radixes_.size() == callerValues_.size();
    String copy;
    copy.assignFrom(radix);
    copy.selectAll();
    if (copy.kind() != foundation::KIND_UTF16)
        copy.setAnsiEncoding();
    radixes_.push_back(std::move(copy));
    callerValues_.push_back(callerValue);
    dueRows_.push_back(due);
    localFlags_.push_back(local ? 1 : 0);
    if (!inStep)
        setError(EXTRACTOR_ERROR_UNKNOWN);
}

// The extractor keeps ownership in allTasks_ and hands out a plain pointer. Growth of the vector
// moves the unique_ptr but not the task, so the pointer stays good. Null means that an error has
// been set.
FetchTask* Extractor::newFetchTask()
{
    if (!connector_) {
        setError(EXTRACTOR_ERROR_OFFLINE);
        return nullptr;
    }
    std::unique_ptr<FetchTask> task(new (std::nothrow) FetchTask);
    if (!task) {
        setError(EXTRACTOR_ERROR_MEMORY);
        return nullptr;
    }
    task->initWithSelf(fetchTaskProc);
    task->connector = connector_;
    allTasks_.push_back(std::move(task));
    return allTasks_.back().get();
}

void Extractor::queueTask(FetchTask* task)
{
    if (!task)
        return;
    // localFiles must be settled before addTask hands the task to the scheduler. While walkPage
    // walks a web page, walkingWebPage_ is true, and a request made there gets no local access
    // even when its subscription is local.
    const int32_t slot = task->context.slot;
    if (slot >= 0 && slot < SLOTS && slots_[slot].gazzel >= 0)
        task->localFiles = localFlags_[size_t(slots_[slot].gazzel)] != 0 && !walkingWebPage_;
    // Each count added here is taken back once, by answer for a good result or by failRequest for
    // a bad one. checkCompletion does not let the slot move on while any are left.
    if (slot >= 0 && slot < SLOTS)
        ++slots_[slot].outstanding;
    addTask(task);
}

void Extractor::scheduleTasks()
{
    // The initializer names three slots. With a larger SLOTS the rest would start at 0 and their
    // tasks would never be chosen.
    int32_t budget[SLOTS] = {TASKS_PER_SLOT, TASKS_PER_SLOT, TASKS_PER_SLOT};
    std::vector<int32_t> slotOf(taskCount(), -1);
    for (uint32_t i = 0; i < taskCount(); ++i) {
        FetchTask* task = dynamic_cast<FetchTask*>(taskAt(i));
        if (!task) {
            setError(EXTRACTOR_ERROR_SCHEDULE);
            return;
        }
        slotOf[i] = task->context.slot;
        const int32_t state = stateAt(i);
        if (state != TASK_CHOSEN && state != TASK_RUNNING)
            continue;
        if (slotOf[i] < 0 || slotOf[i] >= SLOTS) {
            setError(EXTRACTOR_ERROR_SCHEDULE);
            return;
        }
        // Tasks already chosen or running use up the slot's share first. With two of them running,
        // only TASKS_PER_SLOT - 2 waiting tasks can be chosen below, in list order, so one slot's
        // long queue can't take another slot's threads.
        --budget[slotOf[i]];
    }
    for (int32_t slot = 0; slot < SLOTS; ++slot)
        for (uint32_t i = 0; i < taskCount() && budget[slot] > 0; ++i)
            if (slotOf[i] == slot && stateAt(i) == TASK_WAITING) {
                setState(i, TASK_CHOSEN);
                --budget[slot];
            }
}

// The slot number must be in range, as only the Gazzel number is checked; a slot whose Gazzel
// number is negative answers -1.
int32_t Extractor::callerValueOf(int32_t slot) const
{
    const int32_t n = slots_[slot].gazzel;
    return n >= 0 && size_t(n) < callerValues_.size() ? callerValues_[size_t(n)] : -1;
}

void Extractor::notify(int32_t slot, int32_t event, int32_t argument, void* pointer)
{
    if (callback_)
        callback_(user_, callerValueOf(slot), event, argument, pointer);
}

// One parser is shared by all callers and emptied on each call, so what an earlier caller left in
// it is gone after the next call.
XmlParser& Extractor::scratch()
{
    if (!scratch_)
        scratch_ = std::make_unique<XmlParser>();
    else
        scratch_->reset();
    return *scratch_;
}

void Extractor::startGazzel(int32_t j)
{
    // The number is used up before the template is loaded, so a template that fails is not tried
    // again by the next free slot.
    const int32_t n = nextGazzel_++;
    Slot& slot = slots_[j];
    slot.gazzel = n;
    ExtractionEngine& e = engine(j);
    String path;
    path.assignFrom(radixes_[size_t(n)]);
    path.selectAll();
    appendAscii(path, ".gazzel");
    e.loadTemplate(path);
    if (!e.isOk()) {
        setError(EXTRACTOR_ERROR_TEMPLATE);
        // The slot is left for checkCompletion, which finishes it on its next pass, sends the done
        // event and starts the next Gazzel there.
        slot.state = SlotState::StartFailed;
        return;
    }
    slot.state = SlotState::Running;
    e.setRadix(radixes_[size_t(n)]);
    e.setDueFlags(dueRows_[size_t(n)]);
    e.setLocalFilesAllowed(localFlags_[size_t(n)] != 0);
    notify(j, EXTRACTOR_EVENT_STARTED, -1, nullptr);
    String page, base;
    // The first walk has an empty page and an empty base address. It can already queue requests,
    // so the due flags, the local permission and the slot's Gazzel number must be set before it.
    e.run(this, page, RunContext{j, 0, -1, -1, -1, -1}, base);
    if (!e.isOk())
        setError(EXTRACTOR_ERROR_RUN);
}

void Extractor::extractAll()
{
    if (!isOk())
        return;
    bool started = false;
    // Only the first round is started here. With three slots and five Gazzels, numbers 0 to 2
    // start now, and 3 and 4 start from finishGazzel as slots become free.
    for (int32_t j = 0; j < SLOTS && size_t(nextGazzel_) < radixes_.size(); ++j) {
        startGazzel(j);
        started = true;
    }
    if (!started)
        return;
    for (;;) {
        foundation::Thread* ended = ThreadManager::run();
        // Having no thread to wait for is normal here: a template that asks for nothing still has
        // to be reported and finished by checkCompletion.
        if (warningCode == THREAD_MANAGER_WARNING_NOTHING_TO_WAIT_FOR)
            clearWarning();
        bool progress = failUnstartable();
        if (ended) {
            if (FetchTask* task = dynamic_cast<FetchTask*>(ended))
                answer(*task);
            progress = true;
        } else if (lastRunEnd() == RunEnd::Failed) {
            setError(EXTRACTOR_ERROR_WAIT);
            return;
        }
        if (!checkCompletion(progress))
            return;
        // A slot that moved on may move on again before any other thread
        // ends: its Gazzel is done now, not after another slot's slowest page.
        for (bool moved = progress; moved;) {
            moved = false;
            if (!checkCompletion(moved))
                return;
        }
        // Work is left but nothing ran, ended or changed: waiting again
        // would find the same, for ever.
        if (!progress) {
            setError(EXTRACTOR_ERROR_WAIT);
            return;
        }
    }
}

// A task still marked chosen after the manager's run did not get its thread started. If
// START_ATTEMPTS were 3, the first two calls would leave it chosen and the third would fail it.
bool Extractor::failUnstartable()
{
    bool any = false;
    for (uint32_t i = 0; i < taskCount(); ++i) {
        if (stateAt(i) != TASK_CHOSEN)
            continue;
        FetchTask* task = dynamic_cast<FetchTask*>(taskAt(i));
        if (!task)
            continue;
        // Another try is still something to wait for; the tries are bounded.
        any = true;
        if (++task->startAttempts < START_ATTEMPTS)
            continue;
        // Marked finished before failRequest, because the blank page walked there may queue new
        // tasks, and this one must no longer count against its slot's share. The loop reads
        // taskCount() anew for the same reason.
        setState(i, TASK_FINISHED);
        task->result = WEB_NO_REQUEST;
        task->finalUrl.assignFrom(task->url);
        failRequest(*task);
    }
    return any;
}

void Extractor::failRequest(FetchTask& task)
{
    if (task.context.slot >= 0 && task.context.slot < SLOTS)
        --slots_[task.context.slot].outstanding;
    engine(task.context.slot).releasePending(task.context.document);
    task.target.close();
    String shown;
    // The login is removed from the address before it is registered as error context; the address
    // asked for stands in when no final one is known.
    assignAnsi(shown, removeUrlLogin(ansiBytes(task.finalUrl.isEmpty() ? task.url : task.finalUrl)));
    setWarning(EXTRACTOR_WARNING_REQUEST, registerErrorContextString(shown, -1), task.result);
    const int32_t slot = task.context.slot;
    // Only a failed ordinary page resumes the walk. Pictures, includes and site pages end here,
    // with their counts already released above.
    if (task.kind != FETCH_PAGE || slot < 0 || slot >= SLOTS || slots_[slot].state != SlotState::Running)
        return;
    // The page is skipped, not the walk: the engine goes on as after a
    // blank page, so the rest of the section is still asked for.
    ExtractionEngine& e = engine(slot);
    if (isFatalEngineError(e.errorCode))
        return;
    static constexpr char BLANK_PAGE[] = "<html><body></body></html>";
    String blank, base;
    int32_t kind = 0, codePage = 0;
    templateEncoding(slot, kind, codePage);
    // The text is plain ASCII, so its bytes can be labelled 1252 and converted if the template
    // needs another encoding. sizeof gives 27 with the closing zero, so 26 bytes are taken.
    blank.assignRaw(BLANK_PAGE, sizeof BLANK_PAGE - 1, foundation::KIND_SINGLE_BYTE, foundation::CODE_PAGE_1252);
    if (kind != foundation::KIND_SINGLE_BYTE || (codePage != foundation::CODE_PAGE_1252 && codePage != foundation::CODE_PAGE_NONE))
        blank.convert(kind, codePage);
    blank.setQuiet();
    base.assignFrom(task.url);
    // Old codes are cleared so that the isOk test after the walk speaks of this walk alone; fatal
    // errors have already returned above.
    e.clearCodes();
    walkPage(task, blank, base);
    if (!e.isOk())
        setError(EXTRACTOR_ERROR_RUN);
}

void Extractor::walkPage(FetchTask& task, String& page, const String& base)
{
    const int32_t slot = task.context.slot;
    ExtractionEngine& e = engine(slot);
    const bool subscriptionLocal = slots_[slot].gazzel >= 0 && localFlags_[size_t(slots_[slot].gazzel)] != 0;
    const String& address = task.finalUrl.isEmpty() ? task.url : task.finalUrl;
    // A page is local only if its address passes with local files allowed and fails without. A
    // file: address does so for a local task, while a web address passes both ways. The final
    // address is judged, so a redirect decides by where it ended.
    const bool localPage = task.localFiles && isAllowedAddress(address, true) && !isAllowedAddress(address, false);
    walkingWebPage_ = !localPage;
    e.setLocalFilesAllowed(subscriptionLocal && localPage);
    if (task.kind == FETCH_SITE_PAGE) {
        e.processSitePage(this, page, task, base, task.filterFlags);
    } else {
        e.findAnchor(page, task.anchor);
        e.run(this, page, task.context, base);
    }
    // Both flags are put back after the walk, because later steps of the slot, such as the picture
    // requests, run outside any page.
    e.setLocalFilesAllowed(subscriptionLocal);
    walkingWebPage_ = false;
}

void Extractor::answer(FetchTask& task)
{
    const int32_t slot = task.context.slot;
    if (slot < 0 || slot >= SLOTS)
        return;
    if (task.result != WEB_OK) {
        failRequest(task);
        return;
    }
    // The count may touch 0 here while the page is still to be walked. That is harmless because
    // checkCompletion runs only after answer returns, when the walk's new requests have been
    // counted.
    --slots_[slot].outstanding;
    notify(slot, EXTRACTOR_EVENT_REQUEST, task.context.document, nullptr);
    flushErrorLog();
    switch (task.kind) {
    case FETCH_PAGE:
    case FETCH_SITE_PAGE:
        answerPage(task);
        break;
    case FETCH_PICTURE:
        answerPicture(task);
        break;
    default:
        answerInclude(task);
        break;
    }
}

// The first template node with text decides for the whole template. If there is none, the answer
// is single byte with code page -1.
void Extractor::templateEncoding(int32_t slot, int32_t& kind, int32_t& codePage)
{
    ExtractionEngine& e = engine(slot);
    kind = foundation::KIND_SINGLE_BYTE;
    codePage = -1;
    for (uint32_t i = 0; i < e.nodeCount(); ++i) {
        const String& t = e.node(int32_t(i)).text;
        if (!t.isEmpty()) {
            kind = t.kind();
            codePage = t.codePage();
            break;
        }
    }
}

// Converts only when the template is single byte and the page is recognised as UTF-8; each early
// false leaves the page as it was.
bool Extractor::convertUtf8Page(int32_t slot, const std::string& contentType, String& page)
{
    if (page.kind() == foundation::KIND_UTF16)
        return false;
    int32_t kind = 0, codePage = 0;
    templateEncoding(slot, kind, codePage);
    if (kind != foundation::KIND_SINGLE_BYTE)
        return false;
    const std::string_view bytes(reinterpret_cast<const char*>(page.data()), page.byteLength());
    if (!isUtf8Page(bytes, contentType))
        return false;
    if (codePage == foundation::CODE_PAGE_NONE)
        codePage = foundation::ansiCodePage();
    // bytes looks into the page's own buffer, so the converted copy must be complete before
    // assignRaw replaces that buffer. The context id is saved and set again around it.
    const std::string converted = utf8ToCodePage(bytes, codePage, true);
    const int32_t context = page.contextId();
    page.assignRaw(converted.data(), uint32_t(converted.size()), kind, codePage);
    page.setContextId(context);
    return page.isOk();
}

void Extractor::checkPageEncoding(int32_t slot, int32_t code, String& text)
{
    int32_t kind = 0, codePage = 0;
    templateEncoding(slot, kind, codePage);
    if (code != 0) {
        text.setKind(kind);
        text.setCodePage(codePage);
        if (code == foundation::XML_WARNING_UNSUPPORTED_ENCODING)
            setWarning(EXTRACTOR_WARNING_UNKNOWN_ENCODING, text.contextId(), -1);
    }
    if (text.kind() != kind || text.codePage() != codePage)
        setWarning(EXTRACTOR_WARNING_ENCODING, text.contextId(), -1);
}

// A Gazzel leaves its slot in two passes: the first reports it and turns Running into Reported, a
// later one finishes it. The result says whether work is left; progress is only ever set to true
// here, never cleared.
bool Extractor::checkCompletion(bool& progress)
{
    bool work = false;
    for (int32_t j = 0; j < SLOTS; ++j) {
        Slot& slot = slots_[j];
        ExtractionEngine& e = engine(j);
        switch (slot.state) {
        case SlotState::Idle:
            break;
        case SlotState::StartFailed:
            // Nothing of it is written: its documents go with the reset.
            finishGazzel(j, work);
            progress = true;
            break;
        case SlotState::Running:
        case SlotState::Reported:
            e.writeData();
            // The write error is passed on as the extractor's own and cleared in the engine, so
            // the same failure is not raised again on the next pass.
            if (e.errorCode == EXTRACTION_ERROR_WRITE) {
                setError(EXTRACTOR_ERROR_WRITE);
                e.clearCodes();
            }
            if (!e.isFinished() || slot.outstanding > 0) {
                work = true;
            } else if (slot.state == SlotState::Running) {
                reportExtracted(j);
                work = true;
                progress = true;
            } else {
                finishGazzel(j, work);
                progress = true;
            }
            break;
        }
    }
    return work;
}

void Extractor::reportExtracted(int32_t j)
{
    ExtractionEngine& e = engine(j);
    const std::vector<uint8_t>& due = dueRows_[size_t(slots_[j].gazzel)];
    // Due items count from 0 and output documents from 1, as document 0 is the main data: item k
    // belongs to document k + 1. Items beyond the row are not due.
    auto isDue = [&](size_t item) { return item < due.size() && due[item]; };
    for (uint32_t i = 1; i < e.outputCount(); ++i) {
        OutputDocument* out = e.output(i);
        if (isDue(i - 1) && out->touched && !out->hasData)
            out->empty = 1;
    }
    if (callback_) {
        for (uint32_t i = 1; i < e.outputCount(); ++i) {
            OutputDocument* out = e.output(i);
            if (!out->empty)
                continue;
            e.setWarning(EXTRACTOR_WARNING_EMPTY_SECTION, out->line, out->context);
            notify(j, EXTRACTOR_EVENT_ITEM_FAILED, int32_t(i), nullptr);
        }
        const int32_t templateContext = e.nodeCount() > 1 ? e.node(1).text.contextId() : -1;
        // Finds due items whose section never ran. With due flags 1, 0, 1 and a section only in
        // document 1, item 0 is passed over, item 1 is not due, and item 2 is reported as 3
        // because document 3 is missing.
        for (size_t k = 0; k < due.size(); ++k) {
            if (!due[k])
                continue;
            OutputDocument* own = e.output(uint32_t(k + 1));
            if (own && own->isSection)
                continue;
            e.setWarning(EXTRACTOR_WARNING_SECTION_NOT_RUN, -1, templateContext);
            notify(j, EXTRACTOR_EVENT_ITEM_FAILED, int32_t(k + 1), nullptr);
        }
    }
    pictures_.reset(PICTURE_ROOM);
    // The template is done with; one empty text node keeps the slot busy.
    String empty;
    if (e.nodeCount() > 1)
        empty.adoptEncodingOf(e.node(1).text);
    // The cast makes the call use XmlParser's reset rather than the engine's own, which
    // finishGazzel calls later. This relies on that reset not being virtual.
    static_cast<XmlParser&>(e).reset();
    e.addTextNode(0, empty);
    slots_[j].state = SlotState::Reported;
    // The callback can fill pictures_, which is shared by all slots and therefore emptied just
    // before and read out right after. An entry with item -1 skips the due test and goes to
    // document 0.
    notify(j, EXTRACTOR_EVENT_EXTRACTED, -1, &pictures_);
    for (uint32_t p = 0; p < pictures_.count(); ++p) {
        PictureEntry* entry = pictures_.at(p);
        if (entry->item >= 0 && !isDue(size_t(entry->item)))
            continue;
        e.queuePicture(this, j, entry->item + 1, entry->url, fileNamePart(entry->url));
    }
}

void Extractor::finishGazzel(int32_t j, bool& work)
{
    engine(j).reset();
    engine(j).clearCodes();
    // Must come before the slot is cleared, since notify finds the caller's value through the
    // slot's Gazzel number.
    notify(j, EXTRACTOR_EVENT_DONE, -1, nullptr);
    slots_[j] = Slot{};
    if (size_t(nextGazzel_) < radixes_.size()) {
        startGazzel(j);
        work = true;
    }
}

} // namespace feedloom
