// Loading and walking the XSL template: the template text is read with the
// encoding its stylesheet element (or its HTML meta charset) names, parsed
// in template mode and its requests compiled; the walk copies literal text
// and dispatches the xsl: instructions (XslInstructions.cpp). The pictures
// of the template and of the data are listed for the caller by absolute
// address, while the page names them by bare file name only.
#include "feedloom/pipeline/XslRenderer.h"

#include "feedloom/core/Url.h"
#include "feedloom/pipeline/EngineText.h"
#include "platform/system/Random.h"

namespace feedloom {

using foundation::String;
using foundation::XmlNode;
using foundation::XmlParser;

namespace {

// Instructions nest at most this deep; deeper ones fail cleanly instead of
// exhausting the stack.
constexpr int kMaxDepth = 200;

// The address from its first non-blank character to the next blank.
String addressWord(const String& text)
{
    String word;
    word.assignFrom(text);
    word.resetCursor();
    word.selectAll();
    word.scanToBlank();
    word.keepSelection();
    word.clearCodes();
    return word;
}

bool isBareName(String& name)
{
    return !name.isEmpty() && !name.equalsNoCase(".") && !name.equalsNoCase("..");
}

} // namespace

XslRenderer::XslRenderer()
{
    platform::seedRandomFromClock();
}

XslRenderer::~XslRenderer() = default;

// The list is borrowed and never deleted here, so it must live as long as the renderer uses it.
// Call this before the document node is executed, since localizeTemplateImages() needs both values
// then.
void XslRenderer::setImageList(foundation::Storage<PictureEntry>* images, const String& address)
{
    images_ = images;
    baseUrl_.assignFrom(address);
}

// Up to three parses go over the same text. The probes come first because they settle its
// encoding, which the template parse depends on. If the file cannot be read, nothing is parsed and
// the default encoding for dates stays.
void XslRenderer::loadTemplate(const String& path)
{
    String text;
    if (!text.loadFile(path)) {
        setError(RENDER_ERROR_LOAD, -1, text.contextId());
        return;
    }
    {
        // Quiet: a stylesheet without "encoding" may still name its charset
        // in a meta element, and the template parse below reports the rest.
        // Only a template with no usable encoding at all is logged.
        XmlParser probe;
        probe.setQuiet();
        probe.setMode(foundation::XML_MODE_STYLESHEET_PROBE);
        probe.parse(text);
        // Only a stylesheet that names no encoding leads to the second probe; an unsupported one
        // is not looked up again in the HTML head. The first probe has moved through the text, so
        // it is rewound before the next.
        if (probe.warningCode == foundation::XML_WARNING_NO_ENCODING) {
            probe.reset();
            probe.setMode(foundation::XML_MODE_HTML_HEAD);
            text.resetCursor();
            text.selectAll();
            probe.parse(text);
        }
        // This is the outcome of the last probe that ran. Setting the code again after quiet is
        // lifted reports it once, however many probes met it.
        const int32_t found = probe.warningCode;
        if (found == foundation::XML_WARNING_NO_ENCODING || found == foundation::XML_WARNING_UNSUPPORTED_ENCODING) {
            probe.clearQuiet();
            probe.setWarning(found, text.contextId(), -1);
        }
    }
    text.clearCodes();
    text.resetCursor();
    text.selectAll();
    // Taken after the probes, so that date() writes in the encoding they found and not in the one
    // the text had when it was loaded.
    templateKind_ = text.kind();
    templateCodePage_ = text.codePage();
    setMode(foundation::XML_MODE_TEMPLATE);
    parse(text);
    indexLoops();
}

// An index outside the template is allowed and reported with line and context -1. addImageUrl()
// relies on this, as it has no template element to name.
void XslRenderer::record(int32_t element, bool warning, int32_t code)
{
    int32_t line = -1, context = -1;
    if (element >= 0 && uint32_t(element) < nodeCount()) {
        XmlNode& n = node(element);
        line = n.line;
        context = n.text.contextId();
    }
    if (warning)
        setWarning(code, line, context);
    else
        setError(code, line, context);
}

bool XslRenderer::isElement(int32_t element)
{
    if (element < 0 || uint32_t(element) >= nodeCount() || node(element).kind != foundation::XML_ELEMENT) {
        setError(RENDER_ERROR_UNKNOWN);
        return false;
    }
    return true;
}

// Carries out one template node. Instructions call execute() for their children, which calls back
// here for each child, so the whole walk passes through this method and the nesting depth needs
// counting in this place only.
void XslRenderer::executeNode(XmlParser& data, XmlParser& out, int32_t index, int32_t context)
{
    if (index < 0 || uint32_t(index) >= nodeCount()) {
        setError(RENDER_ERROR_NO_NODE);
        return;
    }
    // With a limit of 200, a call that finds depth_ at 199 still runs and one that finds 200 is
    // refused. Only that branch is dropped; its siblings are still carried out.
    if (depth_ >= kMaxDepth) {
        record(index, false, RENDER_ERROR_UNKNOWN);
        return;
    }
    // The destructor lowers the depth on every way out of the switch, including its early returns.
    // A missed step would use up the limit for the rest of the walk.
    struct Nesting {
        int& depth;
        explicit Nesting(int& d) : depth(d) { ++depth; }
        ~Nesting() { --depth; }
    } nesting(depth_);

    XmlNode& n = node(index);
    switch (n.kind) {
    case foundation::XML_TEXT:
    case foundation::XML_MARKUP: {
        const int32_t copy = out.copySubtree(*this, index);
        if (copy < 0) {
            record(index, false, RENDER_ERROR_UNKNOWN);
            return;
        }
        // Literal text goes directly under node 0, like the output of the instructions, so the
        // page is the list of that node's children in the order they were added.
        out.node(copy).parent = 0;
        out.node(0).children.append(copy);
        return;
    }
    case foundation::XML_ELEMENT: {
        String& name = n.text;
        // The whole subtree is left out, so instructions inside an xsl:comment are not carried out
        // either.
        if (name.equalsNoCase("xsl:comment"))
            return;
        if (name.equalsNoCase("xsl:copy"))
            copyInstruction(data, out, index, context);
        else if (name.equalsNoCase("xsl:value-of"))
            valueOf(data, out, index, context);
        else if (name.equalsNoCase("xsl:if-exist"))
            ifExist(data, out, index, context, true);
        else if (name.equalsNoCase("xsl:if-not-exist"))
            ifExist(data, out, index, context, false);
        else if (name.equalsNoCase("xsl:for-each"))
            forEach(data, out, index, context);
        else if (name.equalsNoCase("xsl:context"))
            contextInstruction(data, out, index, context);
        else if (name.equalsNoCase("xsl:img"))
            image(data, out, index, context);
        else if (name.equalsNoCase("xsl:ahref"))
            anchor(data, out, index, context, true);
        else if (name.equalsNoCase("xsl:aname"))
            anchor(data, out, index, context, false);
        else if (name.equalsNoCase("xsl:date"))
            date(out, index);
        else
            record(index, true, RENDER_WARNING_UNKNOWN_INSTRUCTION);
        return;
    }
    case foundation::XML_DOCUMENT: {
        // Has to come before the walk: the walk copies text nodes to the output, and a copy made
        // earlier would still hold the full picture addresses.
        localizeTemplateImages();
        // The search goes through all nodes by index, not just the children of the document, and
        // runs only the first stylesheet it meets.
        for (uint32_t i = 1; i < nodeCount(); ++i) {
            XmlNode& e = node(int32_t(i));
            if (e.kind == foundation::XML_ELEMENT && e.text.equalsNoCase("xsl:stylesheet")) {
                execute(data, out, int32_t(i), context);
                break;
            }
        }
        return;
    }
    default:
        record(index, false, RENDER_ERROR_NO_NODE);
        return;
    }
}

// Attributes are skipped because they are parameters which the instructions read for themselves. A
// child index out of range is passed on, so that executeNode() records the error.
void XslRenderer::execute(XmlParser& data, XmlParser& out, int32_t element, int32_t context)
{
    if (element < 0 || uint32_t(element) >= nodeCount()) {
        setError(RENDER_ERROR_UNKNOWN);
        return;
    }
    for (uint32_t c = 0; c < node(element).children.count(); ++c) {
        const int32_t child = *node(element).children.get(c);
        if (child >= 0 && uint32_t(child) < nodeCount() && node(child).kind == foundation::XML_ATTRIBUTE)
            continue;
        executeNode(data, out, child, context);
    }
}

// Callers must make sure that images_ is set. An address that cannot be resolved is an error,
// while one that is not allowed is left out without a message.
void XslRenderer::listPicture(const String& base, const String& reference, int32_t section, int32_t element)
{
    UrlRef ref;
    ref.base.assignFrom(base);
    ref.reference.assignFrom(reference);
    PictureEntry entry;
    if (!UrlRef::resolve(ref, entry.url, false)) {
        record(element, false, RENDER_ERROR_URL);
        return;
    }
    // A remote subscription names only web pictures; file: only from a
    // local one.
    if (!isAllowedAddress(entry.url, isAllowedAddress(base, true) && !isAllowedAddress(base, false)))
        return;
    entry.item = section;
    entry.hashValue();
    for (uint32_t i = 0; i < images_->count(); ++i)
        if (images_->at(i)->sameAs(entry))
            return;
    images_->append(entry);
}

void XslRenderer::addImageUrl(XmlParser& data, int32_t dataNode, const String& address)
{
    if (!images_)
        return;
    String incurl, incsec;
    bool haveUrl = false, haveSection = false;
    int32_t at = dataNode;
    // Climbs from the data node to the root, and each attribute is taken from the nearest node
    // that has it, so the two may come from different levels. Counting the steps ends the climb
    // even if the parent links form a ring.
    for (uint32_t steps = 0; steps <= data.nodeCount() && at >= 0 && uint32_t(at) < data.nodeCount(); ++steps) {
        if (!haveUrl)
            haveUrl = data.getAttribute(at, "incurl", incurl);
        if (!haveSection)
            haveSection = data.getAttribute(at, "incsec", incsec);
        if (at == 0)
            break;
        at = data.node(at).parent;
    }
    // Without an "incurl" there is no base to resolve against, so the picture is not listed.
    if (!haveUrl)
        return;
    // The section is -1 without "incsec" and 0 when its value has no number; "12" gives 12.
    int32_t section = -1;
    if (haveSection && !readCount(incsec, section))
        section = 0;
    listPicture(incurl, addressWord(address), section, -1);
}

void XslRenderer::localizeTemplateImages()
{
    if (!images_ || baseUrl_.isEmpty())
        return;
    XmlParser scan;
    for (uint32_t i = 0; i < nodeCount(); ++i) {
        if (node(int32_t(i)).kind != foundation::XML_TEXT)
            continue;
        String& text = node(int32_t(i)).text;
        text.selectAll();
        text.setCursor(0, 0);
        for (;;) {
            const int32_t before = text.cursor();
            // Old tags are dropped now and then to keep the scanner small. This must happen before
            // first is taken, or the index would point past the new nodes.
            if (scan.nodeCount() > 200)
                scan.reset();
            scan.setMode(foundation::XML_MODE_TAG_SCAN);
            const uint32_t first = scan.nodeCount();
            scan.parse(text);
            text.clearCodes();
            // No new node means there are no more tags. The cursor test ends the loop if a parse
            // makes nodes without moving on, which would otherwise repeat forever.
            if (scan.nodeCount() <= first || text.cursor() <= before)
                break;
            for (uint32_t t = first; t < scan.nodeCount(); ++t) {
                XmlNode& tag = scan.node(int32_t(t));
                if (tag.kind != foundation::XML_ELEMENT || !tag.text.equalsNoCase("img"))
                    continue;
                for (uint32_t a = 0; a < tag.children.count(); ++a) {
                    const int32_t attr = *tag.children.get(a);
                    if (attr < 0 || uint32_t(attr) >= scan.nodeCount())
                        continue;
                    XmlNode& src = scan.node(attr);
                    if (src.kind != foundation::XML_ATTRIBUTE || !src.name().equalsNoCase("src"))
                        continue;
                    String address = addressWord(src.text);
                    // The offsets are about to be used for writing into text, so a range that is
                    // negative, reversed or past the end is skipped.
                    if (address.isEmpty() || src.sourceStart < 0 || src.sourceEnd > int32_t(text.byteLength()) ||
                        src.sourceStart > src.sourceEnd)
                        continue;
                    String name = fileNamePart(address);
                    matchEncoding(name, text);
                    // Rewriting the value moves the selection, and the scan must resume behind the
                    // tag it has just read.
                    const foundation::StringPosition kept = text.savePosition();
                    text.setRange(src.sourceStart, src.sourceEnd);
                    if (isBareName(name)) {
                        // The range keeps its length, which keeps later offsets valid: "img/a.gif"
                        // has 9 characters and becomes "a.gif" with 4 blanks. The value is
                        // replaced even if listPicture() then leaves the address out.
                        text.overwriteRange(name);
                        listPicture(baseUrl_, address, -1, int32_t(i));
                    } else {
                        // Nothing of a name that would leave the folder reaches the page.
                        text.overwriteRange(asciiLike(text, ""));
                    }
                    text.restorePosition(kept);
                }
            }
        }
        // Undoes the selection left by the scan, as the walk copies this node later.
        text.resetCursor();
        text.selectAll();
    }
}

} // namespace feedloom
