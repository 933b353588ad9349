// The XSL template with its instruction set: the template's literal text is
// copied to an output document and its xsl: instructions are carried out
// against a data document, selecting data nodes with compiled requests. The
// addresses of the pictures the page needs go to the caller's picture list.
#pragma once

#include "feedloom/core/XslParser.h"
#include "feedloom/pipeline/PictureEntry.h"
#include "foundation/containers/Storage.h"
#include "foundation/text/String.h"
#include "foundation/xml/XmlParser.h"

#include <cstdint>
#include <vector>

namespace feedloom {

enum : int32_t {
    RENDER_ERROR_LOAD = 45,
    RENDER_ERROR_NO_NODE = 46,
    RENDER_ERROR_UNKNOWN = 47,
    RENDER_ERROR_URL = 48,

    RENDER_WARNING_NO_SELECT = 17,
    RENDER_WARNING_NOT_ONE = 18,
    RENDER_WARNING_UNKNOWN_INSTRUCTION = 19,
};

class XslRenderer final : public XslParser {
public:
    // Seeds the random subscript from the clock.
    XslRenderer();
    ~XslRenderer() override;

    // The caller's picture list (null: none gathered) and the address the
    // template came from.
    void setImageList(foundation::Storage<PictureEntry>* images, const foundation::String& address);
    // Reads, parses and compiles the template; error 45 when it cannot be read.
    void loadTemplate(const foundation::String& path);
    // One template node carried out; context is a node of data.
    void executeNode(foundation::XmlParser& data, foundation::XmlParser& out, int32_t node, int32_t context);
    // The children of a template element, attributes left out.
    void execute(foundation::XmlParser& data, foundation::XmlParser& out, int32_t element, int32_t context);
    // Picture addresses of the template's own img tags listed and replaced
    // by their bare file names, blank-padded so no position moves.
    void localizeTemplateImages();
    // The picture's address resolved against the nearest "incurl" of the
    // data node and listed with the section of the nearest "incsec".
    void addImageUrl(foundation::XmlParser& data, int32_t dataNode, const foundation::String& address);

private:
    using NodeSet = std::vector<int32_t>;

    void copyInstruction(foundation::XmlParser& data, foundation::XmlParser& out, int32_t element, int32_t context);
    void valueOf(foundation::XmlParser& data, foundation::XmlParser& out, int32_t element, int32_t context);
    void ifExist(foundation::XmlParser& data, foundation::XmlParser& out, int32_t element, int32_t context,
                 bool wanted);
    void forEach(foundation::XmlParser& data, foundation::XmlParser& out, int32_t element, int32_t context);
    void contextInstruction(foundation::XmlParser& data, foundation::XmlParser& out, int32_t element,
                            int32_t context);
    void image(foundation::XmlParser& data, foundation::XmlParser& out, int32_t element, int32_t context);
    void anchor(foundation::XmlParser& data, foundation::XmlParser& out, int32_t element, int32_t context,
                bool link);
    void date(foundation::XmlParser& out, int32_t element);

    bool isElement(int32_t element);
    // The compiled request of the element's first attribute of that name
    // (or of either name); false when the element has none.
    bool requestOf(int32_t element, const char* name, const char* other, int32_t& request);
    // The request of an instruction that needs one; warning 17 without.
    bool requiredRequest(int32_t element, int32_t& request);
    NodeSet evaluate(foundation::XmlParser& data, int32_t element, int32_t request, int32_t context);
    // The request's nodes, or the context node alone without a request.
    NodeSet nodeSet(foundation::XmlParser& data, int32_t element, int32_t context, const char* name,
                    const char* other);
    void record(int32_t element, bool warning, int32_t code);
    // A picture entry added unless an equal one is listed.
    void listPicture(const foundation::String& base, const foundation::String& reference, int32_t section,
                     int32_t element);

    foundation::Storage<PictureEntry>* images_ = nullptr;
    foundation::String baseUrl_;
    // The encoding of the template's text, for the dates.
    int32_t templateKind_ = foundation::KIND_SINGLE_BYTE;
    int32_t templateCodePage_ = 1252;
    int depth_ = 0;
};

} // namespace feedloom
