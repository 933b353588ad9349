// The template walk: node order, copies placed relative to the last copy,
// the action lists with their pairing rules, requests, iterations, sections
// and the data files. The page actions themselves are in PageActions.cpp.
#include "feedloom/pipeline/ExtractionEngine.h"

#include "feedloom/pipeline/EngineText.h"

#include <algorithm>

namespace feedloom {

using foundation::String;
using foundation::XmlNode;
using foundation::XmlParser;

namespace {

constexpr int32_t OUTPUT_SLOTS = 6;
constexpr int32_t LAST_URL_SLOTS = 26;

// A run of the template walk keeps one frame per open iteration.
struct IterationFrame {
    int32_t iterateNode = -1;
    int32_t setNode = -1;
    // Passes finished so far, the skipped ones included.
    int32_t counter = 0;
    RunContext saved{-1, -1, -1, -1, -1, -1};
    // Set when the set node fails or when endPass decides that no further pass follows.
    bool stop = false;
    // True during the first "from" passes: the page cursor still moves, but nothing is copied or
    // requested.
    bool skipping = false;
    int32_t from = 0;
    // The number of passes with output after the skipped ones; -1 means no limit.
    int32_t max = -1;
    // This count and the next are the marks to which endPass cuts the output back when a pass is
    // undone.
    uint32_t documentsAtPassStart = 0;
    uint32_t nodesAtPassStart = 0;
    int32_t line = -1;
    // Whether the set node ran in this pass: a pass that never reaches it
    // could repeat for ever.
    bool setNodeRan = false;
    // Page and include requests carry output nodes; a pass that queued one
    // keeps its output so their answers find their place.
    uint32_t placedRequestsAtPassStart = 0;
};

// These attributes steer the walk and have no place in the data file.
bool isDroppedAttributeName(String& name)
{
    return name.equalsNoCase("action") || name.equalsNoCase("from") || name.equalsNoCase("max") ||
           name.equalsNoCase("var");
}

} // namespace

// The state of one walk through the template. ctx ties the template position to the output
// position and is copied into each page, include or picture task that fetch queues, so that an
// answer can go on from there. The fields from codes on belong to one action list and are set anew
// by executeActions.
struct ExtractionEngine::Run {
    ExtractionEngine& e;
    RequestQueue* queue;
    String& page;
    PageScope scope;
    UrlRef base;
    RunContext ctx;
    // Nodes below this one are passed over by the walk; -1 for none. The node itself is not
    // covered.
    int32_t skipNode = -1;
    std::vector<IterationFrame> frames;
    int32_t sectionNode = -1;
    RunContext sectionSaved;
    bool sectionSkipped = false;
    bool extracted = false;
    uint32_t placedRequests = 0;

    // State of the action node being executed.
    std::vector<int32_t> codes;
    int32_t firstContent = -1;
    int32_t position = 0;
    bool sectionPending = false;
    bool sectionDone = false;
    bool urlExtracted = false;
    bool urlFailed = false;
    bool abandon = false;
    bool iterationStopped = false;

    Run(ExtractionEngine& engine, RequestQueue* q, String& p) : e(engine), queue(q), page(p) {}

    // One skipping frame is enough: an inner iteration writes nothing while an outer one is still
    // in its skipped passes.
    bool suppressed() const
    {
        if (sectionSkipped)
            return true;
        for (const IterationFrame& f : frames)
            if (f.skipping)
                return true;
        return false;
    }
    // Unlike isBelow, this counts the root of the subtree too. Root 0 stands for the whole
    // template.
    bool inSubtree(int32_t node, int32_t root) const
    {
        return node == root || (root == 0 ? node > 0 : e.isBelow(node, root));
    }
    XmlParser* currentDocument()
    {
        OutputDocument* out = e.output(uint32_t(ctx.document < 0 ? 0 : ctx.document));
        return out ? out->document.get() : nullptr;
    }
    void markTouched()
    {
        if (OutputDocument* out = e.output(uint32_t(ctx.document)))
            out->touched = 1;
    }
    void markData()
    {
        if (OutputDocument* out = e.output(uint32_t(ctx.document)))
            out->hasData = 1;
    }

    void walk(RunContext start);
    // Called at the start of each pass. The saved context and the counts must be taken together,
    // since endPass cuts the document named by the saved context back to these counts.
    void beginPass(IterationFrame& f)
    {
        f.documentsAtPassStart = e.outputCount();
        XmlParser* out = currentDocument();
        f.nodesAtPassStart = out ? out->nodeCount() : 0;
        f.saved = ctx;
        f.setNodeRan = false;
        f.placedRequestsAtPassStart = placedRequests;
    }
    bool endPass();
    int32_t copyToOutput(int32_t u);
    // Keeps the element from being copied twice: in a list with several content actions just the
    // one at firstContent makes the copy.
    void copyWhenFirst(int32_t u)
    {
        if (position == firstContent)
            copyToOutput(u);
    }
    void executeActions(int32_t u);
    void execute(int32_t u, int32_t code);
    void iterationCheck(int32_t u);
    void iterate(int32_t u);
    void beginSection(int32_t u);
    bool fetch(int32_t u, int32_t kind, String* pictureName);
};

ExtractionEngine::ExtractionEngine()
{
    outputs_.reserve(OUTPUT_SLOTS);
    lastUrls_.reserve(LAST_URL_SLOTS);
    newMainDocument();
}

ExtractionEngine::~ExtractionEngine() = default;

// Output 0 is the main document and has its entry even when memory runs out; its document pointer
// is then null, which currentDocument passes on.
void ExtractionEngine::newMainDocument()
{
    outputs_.clear();
    outputs_.reserve(OUTPUT_SLOTS);
    OutputDocument main;
    main.document.reset(new (std::nothrow) XmlParser);
    if (!main.document)
        setError(EXTRACTION_ERROR_MEMORY);
    outputs_.push_back(std::move(main));
}

// A node outside the template is reported with line and context -1.
void ExtractionEngine::recordAt(int32_t node, bool warning, int32_t code)
{
    int32_t line = -1, context = -1;
    if (node >= 0 && uint32_t(node) < nodeCount()) {
        XmlNode& n = this->node(node);
        line = n.line;
        context = n.text.contextId();
    }
    if (warning)
        setWarning(code, line, context);
    else
        setError(code, line, context);
}

// The text is parsed twice. The first parser is thrown away, so just what it did to the text
// remains; the cursor and selection are then set back for the real parse to start at the top.
bool ExtractionEngine::loadTemplate(const String& path)
{
    foundation::MarkedString text;
    if (!text.loadFile(path)) {
        setError(EXTRACTION_ERROR_LOAD, -1, text.contextId());
        return false;
    }
    XmlParser probe;
    probe.setMode(foundation::XML_MODE_ENCODING_PROBE);
    probe.parse(text);
    text.resetCursor();
    text.selectAll();
    setMode(foundation::XML_MODE_RAW_BLOCKS);
    // The new tree may have as many nodes as the old one, so the count test in isBelow could not
    // tell that the index is stale.
    indexed_ = false;
    parse(text);
    // Every template ends with a node outside every element, so a pass that
    // reaches the end is closed like any other.
    String empty;
    empty.adoptEncodingOf(text);
    addTextNode(0, empty);
    return isOk();
}

// False until a run has started. After that, one output with a request still open is enough to
// keep the engine unfinished.
bool ExtractionEngine::isFinished() const
{
    if (!started_)
        return false;
    for (const OutputDocument& out : outputs_)
        if (out.pending > 0)
            return false;
    return true;
}

void ExtractionEngine::addPending(int32_t document)
{
    if (OutputDocument* out = output(uint32_t(document)))
        ++out->pending;
}

void ExtractionEngine::releasePending(int32_t document)
{
    if (OutputDocument* out = output(uint32_t(document)))
        --out->pending;
}

void ExtractionEngine::reset()
{
    started_ = false;
    reported_ = false;
    startTemplateRun();
    indexed_ = false;
    newMainDocument();
    lastUrls_.clear();
    lastUrls_.reserve(LAST_URL_SLOTS);
    siteUrls_.reset();
    XmlParser::reset();
}

// "pic.gif" passes, while "img/pic.gif", an empty name, "." and ".." do not.
bool ExtractionEngine::isBareFileName(const String& name)
{
    const std::string bytes = ansiBytes(name);
    if (bytes.empty() || bytes == "." || bytes == "..")
        return false;
    return bytes.find_first_of("/\\") == std::string::npos;
}

// The budget is charged first, so a request counts even when no task can be made. The pending
// count rises once the task is queued, which holds back writeData for that document.
bool ExtractionEngine::queuePicture(RequestQueue* queue, int32_t slot, int32_t document, const String& url,
                                    const String& fileName)
{
    if (!takeRequest(-1))
        return false;
    FetchTask* task = queue ? queue->newFetchTask() : nullptr;
    if (!task) {
        setError(EXTRACTION_ERROR_UNKNOWN);
        return false;
    }
    task->kind = FETCH_PICTURE;
    task->url.assignFrom(url);
    // A name that is not a bare file name saves nothing: the scheduler
    // refuses an empty name.
    if (isBareFileName(fileName))
        task->saveAs.assignFrom(fileName);
    task->context = RunContext{slot, -1, -1, -1, document, -1};
    queue->queueTask(task);
    addPending(document);
    return true;
}

// Climbs from the node, itself included, to the nearest element that iterates or opens a section;
// 0 means the whole template. The step count keeps a damaged parent chain from looping for ever.
int32_t ExtractionEngine::scopeOf(int32_t node)
{
    for (int32_t at = node, steps = 0; at > 0 && uint32_t(at) < nodeCount() && uint32_t(steps) < nodeCount();
         ++steps) {
        std::vector<int32_t> codes;
        readActionCodes(*this, at, codes, nullptr, false);
        for (int32_t c : codes)
            if (c == ACTION_ITERATE || c == ACTION_SECTION)
                return at;
        at = this->node(at).parent;
    }
    return 0;
}

// Two forms are accepted. A node that is itself called name gives its first text child. Otherwise
// the first child element of that name whose one and only child is a text is taken; a child that
// holds more is passed over. A missing marker gives false without an error, an invalid node gives
// false with one.
bool ExtractionEngine::parameterText(int32_t node, const char* name, String& out)
{
    if (node < 0 || uint32_t(node) >= nodeCount() || this->node(node).kind != foundation::XML_ELEMENT) {
        setError(EXTRACTION_ERROR_UNKNOWN);
        return false;
    }
    XmlNode& n = this->node(node);
    if (n.children.count() == 0)
        return false;
    if (n.text.equalsNoCase(name)) {
        for (uint32_t i = 0; i < n.children.count(); ++i) {
            XmlNode& c = this->node(*n.children.get(i));
            if (c.kind == foundation::XML_TEXT) {
                out.assignFrom(c.text);
                return true;
            }
        }
        return false;
    }
    for (uint32_t i = 0; i < n.children.count(); ++i) {
        XmlNode& c = this->node(*n.children.get(i));
        if (c.kind != foundation::XML_ELEMENT || !c.text.equalsNoCase(name))
            continue;
        if (c.children.count() != 1)
            continue;
        XmlNode& t = this->node(*c.children.get(0));
        if (t.kind != foundation::XML_TEXT)
            continue;
        out.assignFrom(t.text);
        return true;
    }
    return false;
}

// Without the attribute the answer is false; with it, any value but "no" gives true.
bool ExtractionEngine::caseSensitive(int32_t node)
{
    String value;
    if (!getAttribute(node, "case-sens", value))
        return false;
    return !value.equalsNoCase("no");
}

// Values below 1 are raised to 1, so a run can make at least one pass and one request.
void ExtractionEngine::setBudget(int32_t passes, int32_t requests)
{
    passBudget_ = passes < 1 ? 1 : passes;
    requestBudget_ = requests < 1 ? 1 : requests;
}

// The counts cover the first walk and the walks that resume it after an answer, so this must not
// be called between them.
void ExtractionEngine::startTemplateRun()
{
    passesUsed_ = 0;
    requestsUsed_ = 0;
    budgetWarned_ = false;
    outputBytes_ = 0;
    outputSpent_ = false;
}

// Callers ask before they add a node and leave it out on false. After the first refusal smaller
// amounts are refused too, and the error is recorded once.
bool ExtractionEngine::takeOutput(int32_t node, uint64_t bytes)
{
    if (outputSpent_)
        return false;
    // Compared by subtraction: outputBytes_ never passes the limit, so this cannot wrap, whereas a
    // sum with a huge bytes value could.
    if (bytes <= OUTPUT_BYTE_LIMIT - outputBytes_) {
        outputBytes_ += bytes;
        return true;
    }
    outputSpent_ = true;
    recordAt(node, false, EXTRACTION_ERROR_OUTPUT);
    return false;
}

// Passes and requests share one warning per run, placed at the node where either ran out first.
void ExtractionEngine::noteBudgetEnd(int32_t node)
{
    if (budgetWarned_)
        return;
    budgetWarned_ = true;
    recordAt(node, true, EXTRACTION_WARNING_BUDGET);
}

bool ExtractionEngine::takeRequest(int32_t node)
{
    if (requestsUsed_ >= requestBudget_) {
        noteBudgetEnd(node);
        return false;
    }
    ++requestsUsed_;
    return true;
}

// Gives each node the last index of its subtree, so isBelow needs two comparisons and no climb.
// With nodes 1 to 4 under the parents 0, 1, 1 and 0, the ends for nodes 0 to 4 are 4, 3, 2, 3 and
// 4.
void ExtractionEngine::indexSubtrees()
{
    const uint32_t n = nodeCount();
    indexedCount_ = n;
    indexed_ = true;
    subtreeEnd_.assign(n, 0);
    // Document order: each node's parent is on the path to the node before it.
    std::vector<int32_t> path;
    preOrder_ = true;
    for (uint32_t i = 0; i < n && preOrder_; ++i) {
        subtreeEnd_[i] = int32_t(i);
        if (i == 0) {
            path.push_back(0);
            continue;
        }
        const int32_t parent = node(int32_t(i)).parent;
        // Leaves the subtrees that ended before this node. If the parent is not on the path, the
        // nodes are not in document order and the index is given up.
        while (!path.empty() && path.back() != parent)
            path.pop_back();
        if (path.empty())
            preOrder_ = false;
        path.push_back(int32_t(i));
    }
    if (!preOrder_) {
        subtreeEnd_.clear();
        return;
    }
    // Runs backwards so that a node's own end is final before it is passed to its parent.
    for (uint32_t i = n; i-- > 1;) {
        const int32_t parent = node(int32_t(i)).parent;
        subtreeEnd_[size_t(parent)] = std::max(subtreeEnd_[size_t(parent)], subtreeEnd_[i]);
    }
}

// The node itself does not count as below. The index is built on first use and again when the
// number of nodes has changed; a tree out of document order is answered by isDescendantOf.
bool ExtractionEngine::isBelow(int32_t node, int32_t ancestor)
{
    if (!indexed_ || indexedCount_ != nodeCount())
        indexSubtrees();
    if (!preOrder_)
        return isDescendantOf(node, ancestor);
    if (node <= 0 || uint32_t(node) >= indexedCount_ || ancestor < 0 || uint32_t(ancestor) >= indexedCount_)
        return false;
    // In the example of indexSubtrees node 1 ends at 3, so node 3 is below it and node 4 is not.
    return node > ancestor && node <= subtreeEnd_[size_t(ancestor)];
}

void ExtractionEngine::run(RequestQueue* queue, String& page, RunContext context, const String& baseUrl)
{
    // A walk that does not resume a request starts the template run.
    if (context.document == -1)
        startTemplateRun();
    Run r(*this, queue, page);
    started_ = true;
    page.selectAll();
    // The scope starts as the whole page, whatever was selected before.
    r.scope = PageScope{page.rangeStart(), page.rangeEnd()};
    r.base.base.assignFrom(baseUrl);
    r.walk(context);
}

// Goes through the template in document order. A fresh walk starts at node 1 and covers the whole
// template. A resumed one starts after the node that made the request, skips what is below it, and
// stops at the end of the scope around it.
void ExtractionEngine::Run::walk(RunContext start)
{
    const int32_t startNode = start.templateNode < 0 ? 0 : start.templateNode;
    ctx = start;
    ctx.templateNode = startNode;
    if (ctx.outputParent == -1)
        ctx.outputParent = 0;
    if (ctx.lastCopied == -1)
        ctx.lastCopied = startNode;
    const bool resumed = start.document != -1;
    if (ctx.document == -1)
        ctx.document = 0;
    skipNode = resumed ? startNode : -1;
    const int32_t scopeNode = e.scopeOf(startNode);

    for (int32_t u = startNode + 1; uint32_t(u) < e.nodeCount();) {
        if (sectionNode != -1 && !e.isBelow(u, sectionNode)) {
            ctx = sectionSaved;
            sectionNode = -1;
            sectionSkipped = false;
        }
        // One step forward can leave several nested iterations, so frames are closed from the
        // innermost out until one asks for another pass. The walk then goes back to that iterate
        // node and runs its action list again.
        while (!frames.empty() && !inSubtree(u, frames.back().iterateNode)) {
            if (endPass()) {
                u = frames.back().iterateNode;
                beginPass(frames.back());
                break;
            }
        }
        if (!inSubtree(u, scopeNode))
            break;
        if (skipNode != -1 && e.isBelow(u, skipNode)) {
            ++u;
            continue;
        }
        XmlNode& n = e.node(u);
        String action;
        // Elements with an action list run it even when output is suppressed, since their cursor
        // moves still count.
        if (n.kind == foundation::XML_ELEMENT && e.getAttribute(u, "action", action)) {
            executeActions(u);
        } else if (!suppressed() && !(n.kind == foundation::XML_ATTRIBUTE && isDroppedAttributeName(n.name()))) {
            copyToOutput(u);
        }
        ++u;
    }
    // A fetched page from which nothing was extracted is worth a warning; a first walk is not
    // judged.
    if (resumed && !extracted)
        e.recordAt(startNode, true, EXTRACTION_WARNING_UNUSED_PAGE);
}

// Finds the place of the copy by climbing as far in the output as in the template. If the last
// copy came from node 5 under 3 and u is also under 3, that is one step, so the copy goes under
// the output parent's parent. A child of the last copied node needs no step. On failure -1 comes
// back and ctx stays unchanged.
int32_t ExtractionEngine::Run::copyToOutput(int32_t u)
{
    XmlParser* out = currentDocument();
    if (!out) {
        e.setError(EXTRACTION_ERROR_UNKNOWN);
        return -1;
    }
    XmlNode& t = e.node(u);
    // Charged before anything is inserted, so a refusal leaves the output as it is.
    if (!e.takeOutput(u, sizeof(XmlNode) + t.text.byteLength() + t.name().byteLength()))
        return -1;
    const int32_t templateParent = t.parent;
    int32_t steps = 0;
    for (int32_t at = ctx.lastCopied; at != templateParent && at > 0 && uint32_t(steps) <= e.nodeCount(); ++steps)
        at = e.node(at).parent;
    int32_t parent = ctx.outputParent;
    if (parent < 0 || uint32_t(parent) >= out->nodeCount())
        parent = 0;
    for (int32_t i = 0; i < steps && parent > 0; ++i)
        parent = out->node(parent).parent;
    if (parent < 0)
        parent = 0;
    XmlNode copy;
    copy.assign(t);
    // The child list holds indexes of template nodes, which mean nothing in the output document.
    copy.children.release();
    copy.childCursor = -1;
    copy.mark = 0;
    const int32_t index = out->insertNode(parent, copy, true);
    if (index < 0) {
        e.setError(EXTRACTION_ERROR_UNKNOWN);
        return -1;
    }
    ctx.outputParent = index;
    ctx.lastCopied = u;
    return index;
}

// Runs the list from left to right; position is a field because copyWhenFirst compares it with
// firstContent. templateNode is set before the first action, so a request made by the list resumes
// at this node.
void ExtractionEngine::Run::executeActions(int32_t u)
{
    codes.clear();
    readActionCodes(e, u, codes, &firstContent, true);
    sectionPending = std::find(codes.begin(), codes.end(), int32_t(ACTION_SECTION)) != codes.end();
    sectionDone = urlExtracted = urlFailed = abandon = iterationStopped = false;
    ctx.templateNode = u;
    for (position = 0; position < int32_t(codes.size()); ++position) {
        if (abandon)
            break;
        execute(u, codes[size_t(position)]);
        // Warns when words are left over after an action gave up the list. A set node that ends
        // its iteration is a normal end and stays silent.
        if (position + 1 < int32_t(codes.size()) && abandon && !iterationStopped) {
            e.recordAt(u, true, EXTRACTION_WARNING_ABANDONED);
            break;
        }
    }
    // An extracted URL lives only until the list is done.
    base.reference.clear();
}

// Called after a cursor action has failed. Just the innermost iteration can be stopped, and just
// by its own set node. The rest of the pass is skipped through skipNode, and the walk then reaches
// endPass.
void ExtractionEngine::Run::iterationCheck(int32_t u)
{
    if (frames.empty() || frames.back().setNode != u)
        return;
    frames.back().stop = true;
    abandon = true;
    iterationStopped = true;
    skipNode = frames.back().iterateNode;
}

void ExtractionEngine::Run::execute(int32_t u, int32_t code)
{
    const bool quietOutput = suppressed();
    auto pairing = [&] { e.recordAt(u, true, EXTRACTION_WARNING_PAIRING); };
    // The set node has had its turn in this pass (of an outer iteration too:
    // its set node may lie inside an inner one).
    auto noteSetNode = [&] {
        for (IterationFrame& f : frames)
            if (f.setNode == u)
                f.setNodeRan = true;
    };
    switch (code) {
    case ACTION_FOLLOW:
        if (sectionDone) {
            pairing();
            return;
        }
        markTouched();
        // No request is made when output is suppressed or when the URL extraction before it
        // failed.
        if (!quietOutput && !(urlExtracted && urlFailed))
            fetch(u, FETCH_PAGE, nullptr);
        // The rest of the scope belongs to the page being fetched: the resumed walk runs it, so
        // this one must pass over it.
        skipNode = e.scopeOf(u);
        abandon = true;
        return;
    case ACTION_GET:
    case ACTION_INCLUDE:
    case ACTION_DOWNLOAD_SITE:
        if (quietOutput || sectionPending) {
            if (sectionPending)
                pairing();
            skipNode = u;
            return;
        }
        markTouched();
        if (code == ACTION_DOWNLOAD_SITE) {
            if (!(urlExtracted && urlFailed)) {
                copyWhenFirst(u);
                e.downloadSite(queue, ctx, urlExtracted, base);
            }
            skipNode = u;
            return;
        }
        if (code == ACTION_GET) {
            String name;
            // The request comes before the copy, so a picture that cannot be requested leaves no
            // element behind.
            if (!(urlExtracted && urlFailed) && fetch(u, FETCH_PICTURE, &name)) {
                copyWhenFirst(u);
                matchEncoding(name, e.node(u).text);
                XmlParser* out = currentDocument();
                if (out && e.takeOutput(u, sizeof(XmlNode) + name.byteLength()))
                    out->addTextNode(ctx.outputParent, name);
                markData();
            }
        } else {
            const RunContext remembered = ctx;
            XmlParser* out = currentDocument();
            const uint32_t before = out ? out->nodeCount() : 0;
            // Here the copy comes before the request: the task takes ctx with it, and the answer
            // must find the new element as its output parent. If the request fails, the copy is
            // removed and ctx is put back, or ctx would name a node that is gone.
            copyWhenFirst(u);
            if ((urlExtracted && urlFailed) || !fetch(u, FETCH_INCLUDE, nullptr)) {
                if (out && out->nodeCount() > before)
                    out->removeLastNode();
                ctx = remembered;
                abandon = true;
            }
        }
        skipNode = u;
        return;
    case ACTION_GOTO:
    case ACTION_GOTO_SCOPE:
        if (sectionDone) {
            pairing();
            return;
        }
        noteSetNode();
        skipNode = u;
        // The page actions return true on failure, which is what iterationCheck needs to hear
        // about.
        if (code == ACTION_GOTO ? e.gotoMarker(page, scope, ctx) : e.gotoScope(page, scope, ctx))
            iterationCheck(u);
        return;
    case ACTION_GOTO_TOP:
        if (sectionDone) {
            pairing();
            return;
        }
        e.gotoTop(page, scope);
        skipNode = u;
        return;
    case ACTION_EXTRACT: {
        if (sectionPending) {
            pairing();
            return;
        }
        markTouched();
        noteSetNode();
        String noTags;
        // Suppressed output requests no pictures either.
        const bool failed = e.extract(page, scope, ctx, quietOutput ? nullptr : queue, base, noTags);
        skipNode = u;
        if (failed) {
            iterationCheck(u);
            return;
        }
        // Set before the test for suppressed output, so text taken in a skipped pass also counts
        // as use of the page.
        extracted = true;
        if (quietOutput)
            return;
        copyWhenFirst(u);
        XmlParser* out = currentDocument();
        if (!out)
            return;
        String& model = e.node(u).text;
        String text;
        text.assignFrom(noTags.isEmpty() ? page : noTags);
        matchEncoding(text, model);
        // Two nodes are charged because the attribute and the text are added together or not at
        // all.
        if (!e.takeOutput(u, 2 * sizeof(XmlNode) + text.byteLength()))
            return;
        const int32_t attribute = out->addAttributeNode(ctx.outputParent, asciiLike(model, "content"));
        if (attribute >= 0) {
            String value = asciiLike(model, "raw-text");
            out->readAttributeValue(ctx.outputParent, value, false);
        }
        out->addTextNode(ctx.outputParent, text);
        markData();
        return;
    }
    case ACTION_EXTRACT_URL: {
        noteSetNode();
        String url;
        skipNode = u;
        if (e.extractUrl(page, scope, ctx, url)) {
            // A failed URL still counts as extracted, so a later action of the list does not fall
            // back to the "url" marker.
            urlExtracted = true;
            urlFailed = true;
            iterationCheck(u);
            return;
        }
        base.reference.assignFrom(url);
        urlExtracted = true;
        urlFailed = false;
        extracted = true;
        return;
    }
    case ACTION_SECTION:
        // The flags change before the section opens: actions after this word find sectionDone set,
        // while those before it saw sectionPending.
        sectionPending = false;
        sectionDone = true;
        beginSection(u);
        return;
    case ACTION_ITERATE:
        if (sectionDone) {
            pairing();
            return;
        }
        iterate(u);
        return;
    case ACTION_IGNORE:
        abandon = true;
        skipNode = u;
        return;
    case ACTION_WRITE: {
        if (!urlExtracted || urlFailed || quietOutput) {
            if (sectionPending || sectionDone)
                pairing();
            skipNode = u;
            return;
        }
        if (sectionPending) {
            pairing();
            skipNode = u;
            return;
        }
        markTouched();
        String absolute;
        if (UrlRef::resolve(base, absolute, false)) {
            copyWhenFirst(u);
            // The address takes the encoding of the extracted URL, then that
            // of the output, so that the data file stays in one encoding.
            if (base.reference.kind() == foundation::KIND_UTF16)
                absolute.convertToCodePage(foundation::CODE_PAGE_UTF16);
            else {
                absolute.setKind(base.reference.kind());
                absolute.setCodePage(base.reference.codePage());
            }
            matchEncoding(absolute, e.node(u).text);
            XmlParser* out = currentDocument();
            if (out && e.takeOutput(u, sizeof(XmlNode) + absolute.byteLength()))
                out->addTextNode(ctx.outputParent, absolute);
            markData();
        }
        skipNode = u;
        return;
    }
    case ACTION_ERASE: {
        if (sectionDone) {
            pairing();
            return;
        }
        noteSetNode();
        skipNode = u;
        if (e.erase(page, scope, ctx)) {
            iterationCheck(u);
            return;
        }
        // A suppressed pass has moved through the set node test above like any other, but leaves
        // the page text as it is.
        if (quietOutput || sectionPending) {
            if (sectionPending)
                pairing();
            return;
        }
        String blank;
        blank.adoptEncodingOf(page);
        blank.setKind(page.kind());
        blank.setCodePage(page.codePage());
        const int32_t end = page.rangeEnd();
        page.overwriteRange(blank);
        page.setCursor(end, 0);
        return;
    }
    case ACTION_NONE:
        skipNode = u;
        return;
    default:
        e.recordAt(u, false, EXTRACTION_ERROR_UNKNOWN);
        return;
    }
}

// Takes the reference from the extracted URL if there is one, else from the "url" marker, and
// resolves it against the page's base. Returns true once the task is queued, and false with an
// error or the budget warning otherwise.
bool ExtractionEngine::Run::fetch(int32_t u, int32_t kind, String* pictureName)
{
    UrlRef ref;
    ref.base.assignFrom(base.base);
    if (urlExtracted) {
        ref.reference.assignFrom(base.reference);
    } else {
        String marker;
        if (!cutMarker(e, u, "url", marker)) {
            e.recordAt(u, false, EXTRACTION_ERROR_NO_URL);
            return false;
        }
        ref.reference.assignFrom(marker);
    }
    String anchor;
    const bool hasAnchor = UrlRef::anchor(ref, anchor);
    ref.reference.selectAll();
    String absolute;
    // Tested on the resolved address, since a relative reference gets its scheme from the base. A
    // refused address costs no request, because the budget is charged further down.
    if (!UrlRef::resolve(ref, absolute, false) || !isAllowedAddress(absolute, e.localFiles_)) {
        e.recordAt(u, false, EXTRACTION_ERROR_URL);
        return false;
    }
    if (!e.takeRequest(u))
        return false;
    FetchTask* task = queue ? queue->newFetchTask() : nullptr;
    if (!task) {
        e.recordAt(u, false, EXTRACTION_ERROR_UNKNOWN);
        return false;
    }
    task->kind = kind;
    if (kind == FETCH_PICTURE) {
        String name;
        if (!e.getAttribute(u, "save-as", name)) {
            name = fileNamePart(absolute);
        }
        // Saved names are bare file names; anything else saves nothing.
        if (!isBareFileName(name))
            name.clear();
        task->saveAs.assignFrom(name);
        if (pictureName)
            pictureName->assignFrom(name);
    }
    // A copy of the context as it is now; later moves of the walk do not reach the task.
    task->context = ctx;
    task->url.assignFrom(absolute);
    if (hasAnchor && kind == FETCH_PAGE)
        task->anchor.assignFrom(anchor);
    queue->queueTask(task);
    e.addPending(ctx.document);
    // Pictures are left out: their names are already in the output, so a pass that requested just
    // pictures can still be undone.
    if (kind != FETCH_PICTURE)
        ++placedRequests;
    return true;
}

// Opens a frame on the first visit. When the walk comes back for a further pass, the frame is
// already on top and the attributes are not read again.
void ExtractionEngine::Run::iterate(int32_t u)
{
    const bool returning = !frames.empty() && frames.back().iterateNode == u;
    if (!returning) {
        int32_t from = 0, max = -1;
        String value;
        if (e.getAttribute(u, "from", value)) {
            // An unreadable count is reported but does not stop the iteration: "from" falls back
            // to 0 and "max" to no limit.
            if (!readCount(value, from, ITERATION_COUNT_LIMIT)) {
                e.recordAt(u, false, EXTRACTION_ERROR_FROM);
                from = 0;
            }
        }
        if (e.getAttribute(u, "max", value)) {
            if (!readCount(value, max, ITERATION_COUNT_LIMIT)) {
                e.recordAt(u, false, EXTRACTION_ERROR_MAX);
                max = -1;
            }
        }
        const int32_t setNode = findSetNode(e, u);
        if (setNode < 0)
            e.recordAt(u, false, EXTRACTION_ERROR_NO_SET);
        // With max 0, or without a set node, the whole element is passed over and nothing is
        // copied.
        if (setNode < 0 || max == 0) {
            skipNode = u;
            return;
        }
        IterationFrame frame;
        frame.iterateNode = u;
        frame.setNode = setNode;
        frame.saved = ctx;
        frame.skipping = from != 0;
        frame.from = from;
        frame.max = max;
        frame.line = e.node(u).line;
        frames.push_back(frame);
        // This clears setNodeRan, so the loop below must come after it.
        beginPass(frames.back());
        // The iterate node may be its own set node, whose cursor action
        // already ran in this list.
        if (setNode == u)
            for (int32_t i = 0; i < position; ++i)
                if (isCursorAction(codes[size_t(i)]))
                    frames.back().setNodeRan = true;
    }
    if (!suppressed())
        copyWhenFirst(u);
}

// Counts the pass and returns true when another must follow; the caller then starts it. Otherwise
// the frame is removed. With from 2 and max 3, passes 1 and 2 are skipped, 3 to 5 give output, and
// at counter 5 the test 5 < 2 + 3 fails.
bool ExtractionEngine::Run::endPass()
{
    IterationFrame& f = frames.back();
    ++f.counter;
    if (e.passesUsed_ < INT32_MAX)
        ++e.passesUsed_;
    if (f.counter >= f.from)
        f.skipping = false;
    // True means that the last pass is to be undone, as after a failed set node. The sum is made
    // in 64 bits because from + max could exceed 32.
    bool openEnded = f.stop || f.max == -1 || int64_t(f.counter) < int64_t(f.from) + f.max;
    bool endless = false;
    if (!f.setNodeRan) {
        // Its set node never ran: nothing would end the iteration.
        f.stop = true;
        endless = true;
    } else if (e.passesSpent()) {
        // Ended by the budget, not by its set node: what it made stays.
        f.stop = true;
        openEnded = false;
        e.noteBudgetEnd(f.iterateNode);
    } else if (e.outputSpent_) {
        // Ended by the output limit (error 71 already said): the same.
        f.stop = true;
        openEnded = false;
    }
    if (!openEnded)
        f.stop = true;
    if (!f.stop) {
        // The pass may have ended under a skip of the iterate node itself, which would hide the
        // whole next pass.
        skipNode = -1;
        return true;
    }
    // Copied out because f refers into the vector and is gone after pop_back.
    const IterationFrame done = f;
    frames.pop_back();
    if (openEnded) {
        // The first pass allowed to give output was already the one that failed: with from 2 that
        // is counter 3.
        if (int64_t(done.counter) <= int64_t(done.from) + 1 || endless)
            e.recordAt(done.iterateNode, true, EXTRACTION_WARNING_NO_ITERATION);
        // Must come before currentDocument below: the node count belongs to the document that was
        // open when the pass began.
        ctx = done.saved;
        if (placedRequests == done.placedRequestsAtPassStart) {
            if (XmlParser* out = currentDocument()) {
                while (out->nodeCount() > done.nodesAtPassStart && out->nodeCount() > 1) {
                    const uint32_t before = out->nodeCount();
                    out->removeLastNode();
                    // Ends the loop if the parser refuses to remove a node.
                    if (out->nodeCount() == before)
                        break;
                }
            }
            if (e.outputs_.size() > done.documentsAtPassStart)
                e.outputs_.resize(done.documentsAtPassStart);
        }
    }
    return false;
}

// Starts a separate output document for the section, when it is due, and points ctx at it. Within
// a section or its document another one is an error, and the element is then copied like an
// ordinary one.
void ExtractionEngine::Run::beginSection(int32_t u)
{
    XmlNode& n = e.node(u);
    if (ctx.document != 0 || sectionNode != -1) {
        e.recordAt(u, false, EXTRACTION_ERROR_NESTED_SECTION);
        if (!suppressed())
            copyWhenFirst(u);
        return;
    }
    // The main document takes entry 0, so the first section has k = 0. A section beyond the end of
    // the due flags is not due.
    const uint32_t k = e.outputCount() - 1;
    // The walk puts this context back when it leaves the section's element.
    sectionSaved = ctx;
    sectionNode = u;
    OutputDocument entry;
    entry.line = n.line;
    entry.context = n.text.contextId();
    if (k >= e.dueFlags_.size() || !e.dueFlags_[k]) {
        sectionSkipped = true;
        // The entry is added even without a document, so that later sections keep their number.
        e.outputs_.push_back(std::move(entry));
        return;
    }
    entry.isSection = 1;
    entry.document.reset(new (std::nothrow) XmlParser);
    if (!entry.document) {
        e.recordAt(u, false, EXTRACTION_ERROR_MEMORY);
        sectionSkipped = true;
        entry.isSection = 0;
        e.outputs_.push_back(std::move(entry));
        return;
    }
    // The section's document repeats the elements from the top of the template down to u, without
    // their other children, so its content sits at the same depth as in the template. The chain is
    // collected upwards and copied in reverse.
    std::vector<int32_t> chain;
    for (int32_t at = u; at > 0 && chain.size() <= e.nodeCount(); at = e.node(at).parent)
        chain.push_back(at);
    XmlParser& doc = *entry.document;
    int32_t parent = 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        XmlNode copy;
        copy.assign(e.node(*it));
        copy.children.release();
        copy.childCursor = -1;
        copy.mark = 0;
        const int32_t index = doc.insertNode(parent, copy, true);
        if (index < 0) {
            e.recordAt(u, false, EXTRACTION_ERROR_MEMORY);
            break;
        }
        parent = index;
    }
    e.outputs_.push_back(std::move(entry));
    ctx.document = int32_t(e.outputCount() - 1);
    ctx.outputParent = parent;
    // The output parent is the copy of u, so the next node copied climbs from matching positions
    // on both sides.
    ctx.lastCopied = u;
}

// Can be called repeatedly: a document with open requests waits for a later call, and a finished
// one is released after saving, so it is not written twice. Without a radix nothing is saved, but
// the document is released all the same.
void ExtractionEngine::writeData()
{
    for (uint32_t b = 0; b < outputs_.size(); ++b) {
        OutputDocument& out = outputs_[b];
        if (!out.document || !started_ || out.pending > 0)
            continue;
        if (!radix_.isEmpty()) {
            String path;
            path.assignFrom(radix_);
            path.selectAll();
            appendAscii(path, ".data");
            // With the radix "news" the main document becomes news.data.xml and the first section
            // news.data0.xml; b - 1 is the section's index in the due flags.
            if (b > 0)
                path.appendNumber(b - 1, 10);
            appendAscii(path, ".xml");
            out.document->clearCodes();
            out.document->isBlank(0);
            out.document->saveFile(path, foundation::XML_SAVE_DROP_MARKED, String());
            if (!out.document->isOk())
                setError(EXTRACTION_ERROR_WRITE);
        }
        out.document.reset();
    }
}

} // namespace feedloom
