// The rendering steps and which failures still let the page be written:
// missing or partly unreadable data, and request errors of the template,
// leave a page (with what could be done); a template that cannot be loaded
// or a fatal execution error writes nothing.
#include "feedloom/pipeline/XslRenderingEngine.h"

#include "feedloom/pipeline/EngineText.h"

#include <utility>

namespace feedloom {

using foundation::String;

namespace {

// The request compilation errors, after which the template still runs.
bool isRequestCompileError(int32_t code)
{
    return code >= 29 && code <= 36;
}

bool isRequestEvaluationError(int32_t code)
{
    return code >= 40 && code <= 43;
}

// The writer picks the page's encoding from the first node with text; texts
// of the other encoding are converted to it here, so a UTF-16 template over
// 8-bit data (or the other way round) gives a page in one encoding. Answers
// whether the page is UTF-16.
bool unifyEncoding(foundation::XmlParser& out)
{
    int32_t kind = foundation::KIND_UNSET, codePage = foundation::CODE_PAGE_NONE;
    for (uint32_t i = 0; i < out.nodeCount() && kind == foundation::KIND_UNSET; ++i) {
        const foundation::XmlNode& n = out.node(int32_t(i));
        const String& first = !n.text.isEmpty() ? n.text : n.name();
        if (!first.isEmpty()) {
            kind = first.kind();
            codePage = first.codePage();
        }
    }
    if (kind == foundation::KIND_UTF16)
        return true;
    if (codePage == foundation::CODE_PAGE_NONE)
        codePage = foundation::ansiCodePage();
    for (uint32_t i = 0; i < out.nodeCount(); ++i) {
        foundation::XmlNode& n = out.node(int32_t(i));
        auto convert = [codePage](String& s) {
            if (s.kind() == foundation::KIND_UTF16 && s.convertToCodePage(codePage))
                s.selectAll();
        };
        convert(n.text);
        // Read first through the const node: asking a node without a name
        // for a writable one would make it one.
        if (std::as_const(n).name().kind() == foundation::KIND_UTF16)
            convert(n.name());
    }
    return false;
}

} // namespace

XslRenderingEngine::XslRenderingEngine()
{
    sources_.reset(5);
}

XslRenderingEngine::~XslRenderingEngine() = default;

void XslRenderingEngine::setRadix(const String& radix)
{
    radix_.assignFrom(radix);
    // A UTF-16 path the ANSI page cannot spell stays UTF-16 rather than
    // becoming a path of question marks.
    if (radix_.kind() != foundation::KIND_UTF16)
        radix_.forceAnsi();
    radix_.selectAll();
}

String XslRenderingEngine::pathWith(const String& suffix) const
{
    String path;
    path.assignFrom(radix_);
    String tail;
    tail.assignFrom(suffix);
    matchEncoding(tail, path);
    path.append(tail);
    path.selectAll();
    return path;
}

void XslRenderingEngine::addDataSource(const String& name)
{
    if (radix_.isEmpty()) {
        setError(RENDERING_ERROR_NO_RADIX);
        return;
    }
    String suffix = asciiLike(radix_, ".");
    String part;
    part.assignFrom(name);
    matchEncoding(part, suffix);
    suffix.append(part);
    appendAscii(suffix, ".xml");
    sources_.append(pathWith(suffix));
}

void XslRenderingEngine::setBaseUrl(foundation::Storage<PictureEntry>* images, const String& address)
{
    renderer_.setImageList(images, address);
}

void XslRenderingEngine::render()
{
    if (sources_.count() == 0) {
        setError(RENDERING_ERROR_NO_DATA);
    } else {
        data_.parseFiles(sources_, foundation::XML_MODE_XML);
        if (data_.errorCode != 0) {
            if (data_.nodeCount() > 1) {
                setWarning(RENDERING_WARNING_PART_OF_DATA);
                data_.clearCodes();
            } else {
                // The data keeps its error, so every request selects nothing.
                setError(RENDERING_ERROR_DATA_UNREADABLE);
            }
        }
    }

    renderer_.loadTemplate(pathWith(asciiLike(radix_, ".xsl")));
    if (renderer_.errorCode != 0) {
        if (!isRequestCompileError(renderer_.errorCode)) {
            setError(RENDERING_ERROR_TEMPLATE_FATAL);
            return;
        }
        setError(RENDERING_ERROR_TEMPLATE);
    }
    renderer_.clearCodes();

    foundation::XmlParser out;
    renderer_.executeNode(data_, out, 0, 0);
    if (renderer_.errorCode != 0) {
        if (!isRequestEvaluationError(renderer_.errorCode)) {
            setError(RENDERING_ERROR_EXECUTION_FATAL);
            return;
        }
        setError(RENDERING_ERROR_EXECUTION);
    }

    const bool wide = unifyEncoding(out);
    out.saveFile(pathWith(asciiLike(radix_, ".html")), wide ? uint32_t(foundation::XML_SAVE_UTF16) : 0u, String());
    if (out.errorCode != 0)
        setError(RENDERING_ERROR_WRITE);
}

} // namespace feedloom
