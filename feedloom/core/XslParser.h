// The XSL template as a parsed document with its compiled requests. The
// template is read in parse mode 1 (only "xsl:" tags are elements); every
// "select" and "select-log" attribute is compiled once into request nodes,
// and loops with an "index" attribute get a counter. A compiled request is
// evaluated against a data document from a context node and gives node
// indexes of that document. The request language is the program's own:
// slash paths, "..", "*", unions, groups and bracketed subscripts with loop
// references and cycling counters.
#pragma once

#include "feedloom/core/XslRequestNode.h"
#include "foundation/containers/Storage.h"
#include "foundation/text/String.h"
#include "foundation/xml/XmlParser.h"

#include <cstdint>
#include <vector>

namespace feedloom {

enum : int32_t {
    XSL_ERROR_MEMORY = 12,
    XSL_ERROR_BAD_TEXT = 25,
    XSL_ERROR_SYNTAX = 30,
    XSL_ERROR_BRACKETS = 31,
    XSL_ERROR_IDENTIFIER = 32,
    XSL_ERROR_END = 33,
    XSL_ERROR_UNKNOWN_LOOP = 34,
    XSL_ERROR_INDEX_PARENT = 38,
    XSL_ERROR_NOT_IMPLEMENTED = 41,
    XSL_ERROR_EVALUATION = 42,
};

class XslParser : public foundation::XmlParser {
public:
    XslParser();
    ~XslParser() override;

    // After the template is parsed: numbers the loops, compiles every request
    // attribute onto its node and clears the request counters.
    void indexLoops();
    // Compiles the text's selection; answers the root index, or -2 after an
    // error (recorded with the line and the text's context id). Loop names
    // are looked up from attributeNode.
    int32_t parseRequest(int32_t line, foundation::String& text, int32_t attributeNode);
    // The loop index of the nearest element from node upwards whose "index"
    // attribute holds name (ASCII case ignored), -1 when there is none.
    int32_t findLoopIndex(const foundation::String& name, int32_t node);
    // One zeroed counter per request node.
    void resetAnyCounters();
    // The data nodes the request selects from the context node, into result
    // (emptied first), in document order without repeats and never the
    // document node. Callers pass counterSlot -1 and axis 1.
    void evaluateRequest(int32_t contextId, int32_t line, foundation::XmlParser& data, int32_t request,
                         int32_t contextNode, foundation::Storage<int32_t>& result, int32_t counterSlot,
                         int32_t axis);

    uint32_t requestCount() const { return requests_.count(); }
    // Null for an index outside the array.
    const XslRequestNode* requestNode(int32_t index) const;
    uint32_t loopCount() const { return loopCounters_.count(); }
    // Loop counters, set and advanced by the loops of the renderer; an
    // index outside the array reads 0 and writes nothing.
    uint32_t loopCounter(int32_t loop) const;
    void setLoopCounter(int32_t loop, uint32_t value);
    uint32_t requestCounter(int32_t slot) const;

private:
    struct Compiler;
    struct Evaluator;

    foundation::Storage<XslRequestNode> requests_;
    foundation::Storage<uint32_t> loopCounters_;
    foundation::Storage<uint32_t> requestCounters_;
};

} // namespace feedloom
