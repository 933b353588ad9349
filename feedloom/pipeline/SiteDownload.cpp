// "download-site": a small site taken into the Gazzel. Each fetched page
// becomes a "page" element with its title, its rewritten body and its own
// anchor; links to fetched pages become local anchors and pictures local
// files, all numbered from the engine's site list.
#include "feedloom/core/Url.h"
#include "feedloom/pipeline/EngineText.h"
#include "feedloom/pipeline/ExtractionEngine.h"

#include <algorithm>

namespace feedloom {

using foundation::String;
using foundation::XmlNode;
using foundation::XmlParser;

namespace {

constexpr int32_t FILTER_TABLES = 1;
constexpr int32_t FILTER_FONTS = 2;
constexpr int32_t DEFAULT_MAX_LEVELS = 3;

// Bytes from start up to, but not including, end in the fetched page give way to replacement. The
// offsets refer to the page as it was fetched, so processSitePage gathers all edits first and
// applies them in one pass; changing the page in between would shift them.
struct Edit {
    int32_t start;
    int32_t end;
    String replacement;
};

// Starts with both filters on and lets each known word switch one bit, so a later word overrides
// an earlier one and unknown words change nothing. "keep-tables" alone clears bit 1 and gives 2:
// fonts are still filtered, tables stay.
int32_t filterFlagsOf(String& options)
{
    int32_t flags = FILTER_TABLES | FILTER_FONTS;
    const std::vector<uint32_t> chars = charsOf(options);
    auto wordChar = [](uint32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    for (size_t i = 0; i < chars.size();) {
        if (!wordChar(chars[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < chars.size() && wordChar(chars[end]))
            ++end;
        if (sameNoCase(chars, i, end, "keep-tables"))
            flags &= ~FILTER_TABLES;
        else if (sameNoCase(chars, i, end, "no-tables"))
            flags |= FILTER_TABLES;
        else if (sameNoCase(chars, i, end, "keep-font"))
            flags &= ~FILTER_FONTS;
        else if (sameNoCase(chars, i, end, "no-font"))
            flags |= FILTER_FONTS;
        i = end;
    }
    return flags;
}

// An attribute value up to its first blank.
String firstWord(const String& value)
{
    String word;
    word.assignFrom(value);
    word.selectAll();
    word.resetCursor();
    word.scanToBlank();
    word.keepSelection();
    word.selectAll();
    return word;
}

bool isNameByte(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The start and end tags of tables and fonts in the page's bytes, each from
// its '<' to the '>' that ends it (outside quotes). Only 8-bit pages: a
// UTF-16 page keeps its tags.
void findFilteredTags(const String& page, int32_t flags, std::vector<Edit>& edits, const String& blank)
{
    if (page.kind() == foundation::KIND_UTF16 || !page.data())
        return;
    const uint8_t* d = page.data();
    const int32_t n = int32_t(page.byteLength());
    for (int32_t i = 0; i < n; ++i) {
        if (d[i] != '<')
            continue;
        int32_t at = i + 1;
        // The slash is stepped over, so start and end tags share the name test below.
        if (at < n && d[at] == '/')
            ++at;
        const int32_t nameStart = at;
        while (at < n && isNameByte(d[at]))
            ++at;
        std::string name(reinterpret_cast<const char*>(d + nameStart), size_t(at - nameStart));
        // Setting bit 0x20 lower-cases ASCII letters and leaves digits as they are, since they
        // already have that bit. The whole name is compared, so "tbody" or "th" does not count as
        // a table tag.
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(c | 0x20); });
        const bool table = name == "table" || name == "tr" || name == "td";
        if (!((table && (flags & FILTER_TABLES)) || (name == "font" && (flags & FILTER_FONTS))))
            continue;
        uint8_t quote = 0;
        while (at < n && (quote || d[at] != '>')) {
            if (quote && d[at] == quote)
                quote = 0;
            else if (!quote && (d[at] == '"' || d[at] == '\''))
                quote = d[at];
            ++at;
        }
        // A tag that never ends gets no edit, and the scan stops because the rest of the page was
        // used up looking for its '>'.
        if (at >= n)
            break;
        // The end is one past the '>', so the tag goes as a whole. A blank takes its place and
        // keeps neighbouring cells apart: "a</td><td>b" becomes "a", two blanks and "b".
        Edit edit{i, at + 1, String()};
        edit.replacement.assignFrom(blank);
        edits.push_back(std::move(edit));
        i = at;
    }
}

} // namespace

// Queues the first page; the links found in it are queued later by processSitePage through the
// same queueSitePage. The address comes from base.reference when it was already extracted,
// otherwise from the node's "url" marker, and without either the error is recorded and nothing is
// queued.
void ExtractionEngine::downloadSite(RequestQueue* queue, const RunContext& context, bool urlExtracted, UrlRef& base)
{
    const int32_t node = context.templateNode;
    UrlRef ref;
    ref.base.assignFrom(base.base);
    if (urlExtracted) {
        ref.reference.assignFrom(base.reference);
    } else {
        String marker;
        if (!cutMarker(*this, node, "url", marker)) {
            recordAt(node, false, EXTRACTION_ERROR_NO_URL);
            return;
        }
        ref.reference.assignFrom(marker);
    }
    ref.reference.selectAll();
    String value;
    int32_t flags = FILTER_TABLES | FILTER_FONTS;
    if (getAttribute(node, "html-filter", value))
        flags = filterFlagsOf(value);
    int32_t levels = DEFAULT_MAX_LEVELS;
    // A "max-levels" that cannot be read becomes 0, and queueSitePage then refuses the first page
    // if its address is new.
    if (getAttribute(node, "max-levels", value) && !readCount(value, levels))
        levels = 0;
    queueSitePage(queue, ref, context, context.outputParent, FETCH_SITE_PAGE, levels, flags);
}

// Returns the local number for the address and its anchor, or -1 when the link gets none. The
// request is made only the first time an address is met, so pages linking to each other in a
// circle do not fetch one another again.
int32_t ExtractionEngine::queueSitePage(RequestQueue* queue, UrlRef& ref, const RunContext& context, int32_t parent,
                                        int32_t kind, int32_t levels, int32_t filterFlags)
{
    String absolute;
    if (!UrlRef::resolve(ref, absolute, false) || !isAllowedAddress(absolute, localFiles_))
        return -1;
    absolute.selectAll();
    NamedList* entry = nullptr;
    const bool known = siteUrls_.find(absolute, entry);
    // The level and address limits hold for new addresses only. A page already listed can still be
    // linked to from the deepest level, and a picture passes with 0 levels because the level test
    // is for pages.
    if (!known) {
        if (kind == FETCH_SITE_PAGE && levels <= 0)
            return -1;
        if (siteUrls_.count() >= SITE_ADDRESS_LIMIT) {
            noteBudgetEnd(context.templateNode);
            return -1;
        }
    }
    String anchor;
    UrlRef::anchor(ref, anchor);
    ref.reference.selectAll();
    siteUrls_.add(absolute, entry);
    // The number belongs to the pair of address and anchor: two links to different places in one
    // page get two numbers but cause one request.
    const int32_t number = entry->numberOf(anchor);
    if (known)
        return number;
    // The address is listed by now, so when no request is granted the link still has its number
    // and later links to the address do not ask again.
    if (!takeRequest(context.templateNode))
        return number;
    FetchTask* task = queue ? queue->newFetchTask() : nullptr;
    if (!task) {
        setError(EXTRACTION_ERROR_UNKNOWN);
        return -1;
    }
    task->kind = kind;
    task->context = context;
    task->url.assignFrom(absolute);
    task->filterFlags = filterFlags;
    if (kind == FETCH_PICTURE) {
        task->saveAs = pictureFileName(absolute, number);
        task->levelsLeft = 0;
    } else {
        // With the default of 3, the first page carries 2, pages linked from it 1, and those
        // linked from them 0; new pages found there are refused. That makes three layers, the
        // first page included.
        task->levelsLeft = levels - 1;
        OutputDocument* out = output(uint32_t(context.document < 0 ? 0 : context.document));
        XmlParser* doc = out ? out->document.get() : nullptr;
        // The "page" element is made when the request is queued, not when the answer arrives, so
        // pages stand in the output in the order their links were met. Its index travels in the
        // context's spare field, where processSitePage looks for it.
        const int32_t page =
            doc ? doc->addElementNode(parent, asciiLike(node(context.templateNode).text, "page")) : -1;
        if (page >= 0)
            doc->node(page).closed = 1;
        task->context.spare = page;
    }
    queue->queueTask(task);
    addPending(context.document);
    return number;
}

// Parses the page, gathers edits as byte ranges of its source, copies the body with the edits
// applied, and fills the "page" element that queueSitePage made with title, body and anchor. Links
// and pictures are numbered on the way, which may queue further requests.
void ExtractionEngine::processSitePage(RequestQueue* queue, String& page, FetchTask& task, const String& baseUrl,
                                       int32_t filterFlags)
{
    const RunContext& ctx = task.context;
    const int32_t templateNode = ctx.templateNode;
    String restrictTo, value;
    const bool restricted = parameterText(templateNode, "restrict-to", restrictTo);
    if (restricted) {
        restrictTo.selectAll();
        restrictTo.forceAnsi();
    }
    const bool pictures = getAttribute(templateNode, "get-pics", value) && value.equalsNoCase("yes");
    OutputDocument* out = output(uint32_t(ctx.document < 0 ? 0 : ctx.document));
    XmlParser* doc = out ? out->document.get() : nullptr;
    const int32_t pageElement = ctx.spare;
    // The spare index must name an existing node of the output document; -1, left when the element
    // could not be made, and 0 are both turned down.
    if (!doc || pageElement <= 0 || uint32_t(pageElement) >= doc->nodeCount()) {
        setError(EXTRACTION_ERROR_UNKNOWN);
        return;
    }
    // Newly found pages go under this page's parent, so they become siblings of this page however
    // deep the link was.
    const int32_t linkParent = doc->node(pageElement).parent;
    const String& model = node(templateNode).text;

    if (!sitePageParser_)
        sitePageParser_ = std::make_unique<XmlParser>();
    XmlParser& parsed = *sitePageParser_;
    parsed.reset();
    parsed.setQuiet();
    page.resetCursor();
    page.selectAll();
    parsed.parse(page);
    parsed.clearCodes();

    // Replacements are spliced between pieces of the page's own bytes, so they must be in its
    // encoding.
    auto inPageEncoding = [&](String text) {
        matchEncoding(text, page);
        return text;
    };
    // Adds a child of the page element marked content="raw-text" and holding the text in the
    // template's encoding. Empty text still leaves the element, without a text node.
    auto addRawText = [&](const char* name, const String& text) {
        const int32_t element = doc->addElementNode(pageElement, asciiLike(model, name));
        if (element < 0)
            return;
        doc->node(element).closed = 1;
        if (doc->addAttributeNode(element, asciiLike(model, "content")) >= 0) {
            String raw = asciiLike(model, "raw-text");
            doc->readAttributeValue(element, raw, false);
        }
        String copy;
        copy.assignFrom(text);
        copy.selectAll();
        matchEncoding(copy, model);
        if (!copy.isEmpty())
            doc->addTextNode(element, copy);
    };

    std::vector<Edit> edits;
    findFilteredTags(page, filterFlags, edits, inPageEncoding(asciiLike(page, " ")));
    int32_t copyStart = -1, copyEnd = -1;
    const int32_t length = int32_t(page.byteLength());
    auto inPage = [&](int32_t at) { return at >= 0 && at <= length; };
    for (uint32_t i = 1; i < parsed.nodeCount(); ++i) {
        XmlNode& n = parsed.node(int32_t(i));
        if (n.kind != foundation::XML_ELEMENT)
            continue;
        // firstChild skips attributes while lastChild may be one. An element with nothing but
        // attributes therefore has firstChild -1, and for a body that leaves copyStart unset.
        int32_t firstChild = -1, lastChild = -1;
        for (uint32_t c = 0; c < n.children.count(); ++c) {
            const int32_t child = *n.children.get(c);
            if (parsed.node(child).kind != foundation::XML_ATTRIBUTE && firstChild < 0)
                firstChild = child;
            lastChild = child;
        }
        if (n.text.equalsNoCase("img") && pictures) {
            for (uint32_t c = 0; c < n.children.count(); ++c) {
                XmlNode& a = parsed.node(*n.children.get(c));
                if (a.kind != foundation::XML_ATTRIBUTE || !a.name().equalsNoCase("src"))
                    continue;
                UrlRef ref;
                ref.base.assignFrom(baseUrl);
                ref.reference = firstWord(a.text);
                const String address = firstWord(a.text);
                // The task names its file from the resolved address and the edit below from the
                // address as written. Both use the same number, and the extensions have to agree
                // too for the page to find its picture.
                const int32_t number = queueSitePage(queue, ref, ctx, linkParent, FETCH_PICTURE, 0, filterFlags);
                if (inPage(a.sourceStart) && inPage(a.sourceEnd))
                    edits.push_back({a.sourceStart, a.sourceEnd, inPageEncoding(pictureFileName(address, number))});
            }
        } else if (n.text.equalsNoCase("a")) {
            for (uint32_t c = 0; c < n.children.count(); ++c) {
                XmlNode& a = parsed.node(*n.children.get(c));
                if (a.kind != foundation::XML_ATTRIBUTE)
                    continue;
                int32_t number = -1;
                String replacement;
                if (a.name().equalsNoCase("href")) {
                    UrlRef ref;
                    ref.base.assignFrom(baseUrl);
                    ref.reference = firstWord(a.text);
                    bool follow = true;
                    // With "restrict-to", a link is followed only if its resolved address starts
                    // with that text, case ignored. Otherwise number stays -1 and the link becomes
                    // "#anchorFFFFFFFF".
                    if (restricted) {
                        String absolute;
                        follow = UrlRef::resolve(ref, absolute, false) && absolute.startsWithNoCase(
                                                                              ansiBytes(restrictTo).c_str());
                        ref.reference.selectAll();
                    }
                    if (follow)
                        number = queueSitePage(queue, ref, ctx, linkParent, FETCH_SITE_PAGE, task.levelsLeft,
                                               filterFlags);
                    replacement = asciiLike(page, "#");
                    replacement.append(inPageEncoding(anchorName(number)));
                    replacement.selectAll();
                } else if (a.name().equalsNoCase("name")) {
                    // A named place is entered under this page's own address. A link to it from
                    // elsewhere asks for the same name in the same entry, so link and target get
                    // one number whichever is met first.
                    NamedList* entry = nullptr;
                    String own;
                    own.assignFrom(baseUrl);
                    own.selectAll();
                    siteUrls_.add(own, entry);
                    number = entry->numberOf(firstWord(a.text));
                    replacement = inPageEncoding(anchorName(number));
                } else {
                    continue;
                }
                if (inPage(a.sourceStart) && inPage(a.sourceEnd))
                    edits.push_back({a.sourceStart, a.sourceEnd, std::move(replacement)});
            }
        } else if (n.text.equalsNoCase("title")) {
            for (uint32_t c = 0; c < n.children.count(); ++c) {
                XmlNode& t = parsed.node(*n.children.get(c));
                if (t.kind == foundation::XML_TEXT)
                    addRawText("title", t.text);
            }
        } else if (n.text.equalsNoCase("body")) {
            if (firstChild >= 0)
                copyStart = parsed.node(firstChild).sourceStart;
            // The parser lists "html" before the "body" inside it, so copyEnd may already hold the
            // end of the last child of "html". A closed body replaces it with its own end; an
            // unclosed one keeps it, so content that landed after the body is copied as well.
            if (lastChild >= 0 && (copyEnd < 0 || n.closed))
                copyEnd = parsed.node(lastChild).sourceEnd;
        } else if (n.text.equalsNoCase("html") && firstChild >= 0) {
            copyEnd = parsed.node(lastChild).sourceEnd;
        }
    }

    // The splice below moves forward only, while tag edits were all added before link edits, so
    // the list must be in page order. For equal starts the tag edit stays first and wins.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    String body;
    body.adoptEncodingOf(page);
    body.setKind(page.kind());
    body.setCodePage(page.codePage());
    if (inPage(copyStart) && inPage(copyEnd) && copyStart < copyEnd) {
        body.reserveChars(uint32_t(copyEnd - copyStart));
        int32_t last = copyStart;
        for (Edit& edit : edits) {
            // Edits that begin before the copied part, overlap one already applied or reach past
            // the end are dropped. For a copy from 10 to 50 with an edit from 20 to 26, bytes 10
            // to 20, the replacement and bytes 26 to 50 are joined.
            if (edit.start < last || edit.end > copyEnd)
                continue;
            page.setRange(last, edit.start);
            body.append(page);
            body.append(edit.replacement);
            last = edit.end;
        }
        page.setRange(last, copyEnd);
        body.append(page);
        page.selectAll();
    }
    body.selectAll();
    // The "body" element is added even when nothing was copied, but only a body with text marks
    // the document as having data.
    addRawText("body", body);
    if (!body.isEmpty())
        out->hasData = 1;

    NamedList* own = nullptr;
    String ownUrl;
    ownUrl.assignFrom(baseUrl);
    ownUrl.selectAll();
    // The empty name stands for the page itself, so this gives the number that links without an
    // anchor received. They carry "#" and the anchor name; the element holds the name alone.
    siteUrls_.add(ownUrl, own);
    const int32_t element = doc->addElementNode(pageElement, asciiLike(model, "anchor"));
    if (element >= 0) {
        doc->node(element).closed = 1;
        String name = anchorName(own->numberOf(String()));
        matchEncoding(name, model);
        doc->addTextNode(element, name);
    }
}

} // namespace feedloom
