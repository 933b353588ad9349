// The forgiving XML/HTML parser and writer: text held in a String becomes a
// tree of XmlNodes in one store, and a tree is written back as text. Bad
// mark-up is recovered from, with warning and error numbers recorded in the
// parser's ErrorState instead of stopping. A mode selects the dialect: XML,
// XSL templates, HTML heads with their charset, encoding probes, tag scans.
#pragma once

#include "foundation/ErrorState.h"
#include "foundation/Storage.h"
#include "foundation/String.h"
#include "foundation/xml/XmlNode.h"
#include "foundation/xml/XmlNodeStore.h"

#include <cstdint>

namespace foundation {

// Catalogue numbers the parser records.
enum : int32_t {
    XML_ERROR_MEMORY = 12,
    XML_ERROR_NO_SUCH_NODE = 17,
    XML_ERROR_TAG_NAME = 18,
    XML_ERROR_FILE = 21,
    XML_ERROR_UNKNOWN = 22,
    XML_ERROR_CLOSING_UNKNOWN = 23,
    XML_ERROR_COMMENT_END = 24,
    XML_ERROR_BAD_TEXT = 25,
    XML_ERROR_LOAD = 26,
    XML_ERROR_NEW_NODE = 27,

    XML_WARNING_EMPTY_STACK = 4,
    XML_WARNING_NO_VALUE = 7,
    XML_WARNING_UNCLOSED = 8,
    XML_WARNING_CLOSING_UNKNOWN = 9,
    XML_WARNING_NO_ENCODING = 10,
    XML_WARNING_UNSUPPORTED_ENCODING = 11,
    XML_WARNING_PANIC = 12,
    XML_WARNING_END_TAG = 13,
    XML_WARNING_ATTRIBUTE_NAME = 14,
};

// Parse modes.
enum : int32_t {
    XML_MODE_XML = 0,
    XML_MODE_TEMPLATE = 1,       // only "xsl:" tags are elements
    XML_MODE_RAW_BLOCKS = 2,     // "begin", "end", "filter" bodies are raw text
    XML_MODE_HTML_HEAD = 3,      // up to the body, then the meta charset
    XML_MODE_ENCODING_PROBE = 4, // up to the first declaration, then its encoding
    XML_MODE_STYLESHEET_PROBE = 5,
    XML_MODE_HTML_HEAD_PLAIN = 6,
    XML_MODE_PROBE_PLAIN = 7,
    XML_MODE_TAG_SCAN = 8,       // the next tag only
};

// Option bits of saveFile.
enum : uint32_t {
    XML_SAVE_UTF16 = 1,
    XML_SAVE_COLLAPSE_BLANKS = 2,
    XML_SAVE_DROP_MARKED = 4,     // mark 2: the whole subtree is left out
    XML_SAVE_UNWRAP_MARKED = 8,   // mark 1: only the element's children are written
    XML_SAVE_LOWER_NAMES = 16,
    // &, <, > and " in attribute values are written as references, so that
    // any value a program sets reads back the same with decoding switched on.
    XML_SAVE_ESCAPE_VALUES = 32,
};

// The file a tree is being written to; hooks receive it and may add to it
// with writeChar, writeText8 and writeText16.
class XmlWriteFile;

class XmlParser : public ErrorState {
public:
    XmlParser();
    virtual ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Asked before each node is written; false leaves the node out.
    virtual bool shouldWriteNode(XmlWriteFile& file, int32_t node);
    // Called before an element's end tag is written.
    virtual void beforeEndTag(XmlWriteFile& file, int32_t node);

    // All nodes destroyed and a new document node made; mode, state and
    // codes cleared.
    void reset();
    void setMode(int32_t mode) { mode_ = mode; }
    int32_t mode() const { return mode_; }
    // Off by default: attribute values are then kept exactly as written,
    // which the web-content program's addresses and markers rely on. On:
    // &amp; &lt; &gt; &quot; &apos; and numeric references in attribute
    // values are decoded ('?' where the value's code page lacks the
    // character).
    void setDecodeAttributeReferences(bool on) { decodeReferences_ = on; }

    // Parses from the text's cursor into the tree, by the mode. The cursor is
    // left where the parse stopped; the selection is kept.
    void parse(String& text);
    // parseFiles with one path and the current mode.
    int32_t parseFile(const String& path);
    // Loads and parses each file into this one tree; each file's encoding
    // comes from its declaration, else the ANSI page. Answers the first
    // file's code page, -1 when none could be read.
    int32_t parseFiles(const Storage<String>& paths, int32_t mode);

    // Node of an index; a bad index records error 17 and gives node 0.
    XmlNode& node(int32_t index);
    uint32_t nodeCount() const { return nodes_.count(); }
    // The first element in the store, -1 when there is none.
    int32_t rootElement() const;
    // The first attribute of that name (ASCII case ignored).
    bool getAttribute(int32_t element, const char* name, String& value);
    bool getAttribute(int32_t element, const String& name, String& value);

    // Node creation: each appends to the store and to the parent's children
    // and answers the new index; -1 (error 27) for a parent outside the
    // store. Texts are copied from the given String's selection, and the
    // source range defaults to that selection.
    int32_t addElementNode(int32_t parent, const String& name, int32_t start = -1, int32_t end = -1,
                           bool isEndTag = false);
    int32_t addTextNode(int32_t parent, const String& text);
    int32_t addMarkupNode(int32_t parent, const String& text);
    int32_t addAttributeNode(int32_t element, const String& name);
    // The text's selection becomes the value of the element's last attribute.
    bool readAttributeValue(int32_t element, String& text, bool checkRawText);
    // A copy of the node linked under the parent, last or first.
    int32_t insertNode(int32_t parent, const XmlNode& node, bool append);
    // Closes the innermost open element of that name. Answers true when no
    // such element is open.
    bool closeElement(const String& name, bool& closesHead, int32_t& matched, int32_t endTagStart);

    // Writes the tree beside the path and renames it over the old file, so a
    // failure (error 21) leaves the old file whole. The prologue's selected
    // bytes are written as they are after the byte-order mark.
    bool saveFile(const String& path, uint32_t options, const String& prologue);
    bool saveUtf16(const String& path);
    void writeNode(XmlWriteFile& file, int32_t node);
    void writeChar(XmlWriteFile& file, uint32_t c, bool wide);
    void writeText8(XmlWriteFile& file, const String& text);
    void writeText16(XmlWriteFile& file, const String& text);
    void resetBlankState() { lastWritten_ = 'x'; }

    // Encoding detection over the nodes of the last parse; each answers the
    // code of applyCharset (0 applied, 10 no name, 11 unknown name).
    int32_t detectMetaCharset(String& text);
    int32_t detectDeclaredEncoding(String& text);
    int32_t detectStylesheetEncoding(String& text);
    // Sets the text's code page and kind from a charset name.
    static int32_t applyCharset(String& text, const String& name);
    static int32_t applyCharset(String& text, const char* name);

    // Where the last problem of a parse was met: line and byte offset, -1
    // when it was not in a parse.
    int32_t problemLine() const { return problemLine_; }
    int32_t problemPosition() const { return problemPosition_; }

private:
    struct ParseRun;
    friend class XmlWriteFile;

    bool validNode(int32_t index) const { return index >= 0 && uint32_t(index) < nodes_.count(); }
    int32_t newChild(int32_t parent, int32_t kind);
    int32_t lastAttributeOf(int32_t element) const;
    void decodeReferences(String& value);
    void popOpenElement();
    int32_t openDepth() const { return openElements_.pushPosition() - 1; }
    int32_t openAt(int32_t depth) const { return *openElements_.get(uint32_t(depth)); }
    int32_t findElementFrom(uint32_t first, const char* name) const;
    bool writeTree(XmlWriteFile& file, int32_t root);
    void writeString(XmlWriteFile& file, const String& text, bool asUtf16);
    bool dropsNode(const XmlNode& n) const;

    int32_t mode_ = XML_MODE_XML;
    XmlNodeStore nodes_;
    int32_t line_ = 0;
    Storage<int32_t> openElements_;
    int32_t current_ = 0;
    int32_t state_ = 0;
    bool rawText_ = false;

    bool decodeReferences_ = false;
    uint32_t firstParsedNode_ = 1; // the detections look from here on
    int32_t problemLine_ = -1;
    int32_t problemPosition_ = -1;
    // Writer state.
    uint32_t options_ = 0;
    bool escaping_ = false;
    bool writeFailed_ = false;
    uint32_t lastWritten_ = 'x';
};

} // namespace foundation
