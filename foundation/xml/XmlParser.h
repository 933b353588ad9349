// The forgiving XML/HTML parser and writer: text held in a String becomes a
// tree of XmlNodes in one store, and a tree is written back as text. Bad
// mark-up is recovered from, with warning and error numbers recorded in the
// parser's ErrorState instead of stopping. A mode selects the dialect: XML,
// XSL templates, HTML heads with their charset, encoding probes, tag scans.
#pragma once

#include "foundation/core/ErrorState.h"
#include "foundation/containers/Storage.h"
#include "foundation/text/String.h"
#include "foundation/xml/XmlNode.h"
#include "foundation/xml/XmlNodeStore.h"

#include <cstdint>
#include <string>
#include <vector>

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
    // A file the save makes is its owner's alone (a user's configuration).
    XML_SAVE_PRIVATE = 64,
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
    // Only the document node.
    bool isEmpty() const { return nodes_.count() < 2; }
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

    // Element walks. Each node keeps a child cursor (the position of the
    // child element visited last), so a walk is state of the tree: two walks
    // over the same nodes must not be interleaved.
    // The first child element of node, -1 when none (or for a bad index).
    int32_t firstChildElement(int32_t node);
    // The child element after the one at node's cursor, -1 when none.
    int32_t nextChildElement(int32_t node);
    // The element after current in document order within root's subtree, -1
    // at its end. The walk: firstChildElement(root), then nextElement(root,
    // previous) until -1.
    int32_t nextElement(int32_t root, int32_t current);
    // The indexes of the text nodes at and below node of source, in document
    // order, appended to list (attributes and markup are not entered).
    void collectTextNodes(Storage<int32_t>& list, const XmlParser& source, int32_t node) const;
    // True when ancestor lies on node's parent chain (node itself is not its
    // own ancestor); false for the document node and bad indexes.
    bool isDescendantOf(int32_t node, int32_t ancestor) const;
    // "name_HEX_" of the element, then the same for each ancestor below the
    // document node, in the encoding of the element's name; the whole text is
    // selected. Anything that is not an element leaves out as it was.
    void elementKey(String& out, int32_t node);

    // Subtree copies from source (which may be this tree) appended to this
    // store; the new top node keeps the source node's parent index, for the
    // caller to link. -1 for a bad source index; when the store cannot grow
    // the copy stops and what was made stays. Deep trees are copied without
    // recursion.
    int32_t copySubtree(const XmlParser& source, int32_t node);
    // The same under a budget of text characters: counter grows by the
    // characters copied; a limit of -1 means none. The text that reaches the
    // limit is cut; once counter is no longer below limit nothing more is
    // copied (-1 for a text node met then).
    int32_t copySubtreeLimited(const XmlParser& source, int32_t node, int32_t& limit, int32_t& counter);
    // Whether the node holds no visible text: texts and markup by their text,
    // attributes by their name, elements and documents when every child is
    // blank (every child is tested). Blank attributes, elements and
    // documents get mark 2, so writing with XML_SAVE_DROP_MARKED leaves them
    // out. False for a bad index.
    bool isBlank(int32_t node);
    // Drops the newest node from the store and from its parent's children;
    // error 22 when it has children or no parent lists it.
    void removeLastNode();

    // Look-ups in a parsed HTML page. The address of the first "base"
    // element's "href" (its first word).
    bool baseHref(String& out);
    // The first "meta" with http-equiv "refresh" and a content: the content
    // is read as delay, one separator, a name ("URL"), one separator, then
    // the address as the rest of the text, as it stands. Outputs untouched
    // when there is none.
    bool metaRefresh(int32_t& delay, String& url);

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
    // Index of the child at a position of node's children, -1 past the end.
    int32_t childAt(const XmlNode& node, int32_t position) const;
    // The position of the first child element at or after from, -1 if none.
    int32_t childElementFrom(const XmlNode& node, int32_t from) const;
    // One node record copied from source, with a new empty child list.
    int32_t copyNodeRecord(const XmlParser& source, int32_t node);
    int32_t copyTree(const XmlParser& source, int32_t node, int32_t* limit, int32_t* counter);
    // The attribute child of element named name (ASCII case ignored).
    XmlNode* findAttribute(XmlNode& element, const char* name);
    int32_t newChild(int32_t parent, int32_t kind);
    void growChildList(XmlChildList& children);
    int32_t lastAttributeOf(int32_t element) const;
    void decodeReferences(String& value);
    bool pushOpenElement(int32_t index);
    void popOpenElement();
    void clearOpenElements();
    // The count of open elements with that name hash; null when the name
    // was never opened, unless add (then it is entered with 0).
    int32_t* openNameCount(uint64_t key, bool add);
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
    // How many elements of each name (by caselessHash) are open, so that an
    // end tag matching none is dropped without walking the stack; names
    // that share a hash only cost that walk. The open elements' hashes.
    // Open addressing with linear probes, at most half full (a hash map's
    // node per name cost more than the look-up); a count of -1 is a free
    // slot.
    struct OpenName {
        uint64_t key;
        int32_t count;
    };
    std::vector<OpenName> openNames_;
    uint32_t openNamesUsed_ = 0;
    std::vector<uint64_t> openKeys_;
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
