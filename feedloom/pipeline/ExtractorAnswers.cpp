// What the scheduler does with a request that succeeded: a page resumes
// its engine (or is taken apart by the site download), a picture is copied
// into the Gazzel's folder, an included XML file is grafted below its
// include element.
#include "feedloom/core/ErrorLog.h"
#include "feedloom/core/Url.h"
#include "feedloom/pipeline/EngineText.h"
#include "feedloom/pipeline/Extractor.h"

#include <algorithm>

namespace feedloom {

using foundation::String;
using foundation::XmlNode;
using foundation::XmlParser;

namespace {

// Where a page's head (its charset and base) is looked for.
constexpr uint32_t HEAD_SCAN_BYTES = 1024 * 1024;

// The new copy replaces an old picture of the same name.
constexpr uint32_t PICTURE_COPY_FLAGS = foundation::FILE_CREATE_ALWAYS;

// The address as the log may show it: no user name or password.
String shownAddress(const String& url)
{
    String shown;
    assignAnsi(shown, removeUrlLogin(ansiBytes(url)));
    return shown;
}

// The body of a finished request, its context the address it came from.
bool readBody(FetchTask& task, String& text)
{
    task.target.seek(0, foundation::FILE_BEGIN);
    const bool ok = text.loadFromFile(task.target, shownAddress(task.finalUrl));
    task.target.close();
    return ok && text.isOk();
}

} // namespace

void Extractor::answerPage(FetchTask& task)
{
    const int32_t slot = task.context.slot;
    ExtractionEngine& e = engine(slot);
    String page;
    const bool read = readBody(task, page);
    String base;
    if (read) {
        // A UTF-8 page is taken into the template's code page first: its
        // meta then names an encoding it no longer has.
        const bool converted = convertUtf8Page(slot, task.contentType, page);
        XmlParser& head = scratch();
        head.setQuiet();
        head.setMode(foundation::XML_MODE_HTML_HEAD_PLAIN);
        // The head is looked for in the page's first bytes only: a page
        // without a body would otherwise be parsed whole as its head.
        String start;
        start.assignRaw(page.data(), std::min(page.byteLength(), HEAD_SCAN_BYTES), page.kind(), page.codePage());
        start.setContextId(page.contextId());
        start.selectAll();
        head.parse(start);
        const int32_t code = converted ? 0 : head.detectMetaCharset(page);
        checkPageEncoding(slot, code, page);
        page.resetCursor();
        page.selectAll();
        if (!head.baseHref(base))
            base.assignFrom(task.finalUrl);
    }
    e.releasePending(task.context.document);
    if (!read) {
        setError(EXTRACTOR_ERROR_PAGE);
        return;
    }
    if (isFatalEngineError(e.errorCode)) {
        setError(EXTRACTOR_ERROR_FATAL);
        return;
    }
    if (!e.isOk())
        setError(EXTRACTOR_ERROR_RUN);
    e.clearCodes();
    walkPage(task, page, base);
    if (!e.isOk())
        setError(EXTRACTOR_ERROR_RUN);
}

void Extractor::answerPicture(FetchTask& task)
{
    ExtractionEngine& e = engine(task.context.slot);
    // Only a bare name lands in the Gazzel's folder; anything else saves nothing.
    if (task.saveAs.isEmpty() || !ExtractionEngine::isBareFileName(task.saveAs)) {
        setError(EXTRACTOR_ERROR_NO_FILE_NAME);
    } else {
        String path;
        path.assignFrom(radixes_[size_t(slots_[task.context.slot].gazzel)]);
        path.selectDirectory(true);
        path.keepSelection();
        String name;
        name.assignFrom(task.saveAs);
        name.selectAll();
        name.forceAnsi();
        if (path.kind() == foundation::KIND_UTF16)
            name.convertToCodePage(foundation::CODE_PAGE_UTF16);
        path.selectAll();
        path.append(name);
        path.selectAll();
        const bool copied = path.kind() == foundation::KIND_UTF16
                                ? task.target.copyTo(path.wideCStr(), PICTURE_COPY_FLAGS)
                                : task.target.copyTo(path.cStr(), PICTURE_COPY_FLAGS);
        if (!copied)
            setError(EXTRACTOR_ERROR_PICTURE_WRITE);
    }
    task.target.close();
    e.releasePending(task.context.document);
}

void Extractor::answerInclude(FetchTask& task)
{
    const int32_t slot = task.context.slot;
    ExtractionEngine& e = engine(slot);
    const int32_t d = task.context.document;
    OutputDocument* out = e.output(uint32_t(d < 0 ? 0 : d));
    XmlParser* doc = out ? out->document.get() : nullptr;
    const int32_t at = task.context.outputParent;
    if (!doc || at < 0 || uint32_t(at) >= doc->nodeCount()) {
        task.target.close();
        e.releasePending(d);
        setError(EXTRACTOR_ERROR_INCLUDE);
        return;
    }
    const String& model = doc->node(at).text;
    if (doc->addAttributeNode(at, asciiLike(model, "incurl")) >= 0) {
        String url;
        url.assignFrom(task.finalUrl);
        url.selectAll();
        matchEncoding(url, model);
        doc->readAttributeValue(at, url, false);
    }
    if (d > 0 && doc->addAttributeNode(at, asciiLike(model, "incsec")) >= 0) {
        String number = asciiLike(model, "0");
        number.appendNumber(uint32_t(d - 1), 10);
        number.selectAll();
        doc->readAttributeValue(at, number, false);
    }
    String text;
    const bool read = readBody(task, text);
    e.releasePending(d);
    if (!read) {
        setError(EXTRACTOR_ERROR_PAGE);
        return;
    }
    XmlParser& included = scratch();
    included.setQuiet();
    included.setMode(foundation::XML_MODE_PROBE_PLAIN);
    text.selectAll();
    included.parse(text);
    const int32_t code = included.detectDeclaredEncoding(text);
    checkPageEncoding(slot, code, text);
    included.reset();
    included.setQuiet();
    text.resetCursor();
    text.selectAll();
    included.parse(text);
    if (!included.isOk()) {
        setError(EXTRACTOR_ERROR_INCLUDE);
        return;
    }
    bool seenTop = false;
    XmlNode& root = included.node(0);
    for (uint32_t i = 0; i < root.children.count(); ++i) {
        const int32_t child = *root.children.get(i);
        const int32_t kind = included.node(child).kind;
        if (!seenTop && kind == foundation::XML_MARKUP)
            continue;
        if (kind == foundation::XML_ELEMENT || kind == foundation::XML_MARKUP)
            seenTop = true;
        const int32_t copy = doc->copySubtree(included, child);
        if (copy < 0)
            continue;
        doc->node(copy).parent = at;
        doc->node(at).children.append(copy);
        out->hasData = 1;
    }
}

} // namespace feedloom
