// Writing a tree back as text. The file is written beside its target and
// renamed over it, so a failed write leaves the old file whole. The walk
// keeps its own stack instead of recursing, so nesting depth costs heap, not
// call stack.
#include "foundation/xml/XmlParser.h"

#include "foundation/files/FilePath.h"
#include "platform/system/ReplaceWriter.h"

#include <cstring>
#include <memory>
#include <vector>

namespace foundation {

// Buffers output in front of the ReplaceWriter. A failed write is remembered in failed_ and later
// bytes are discarded, so callers may go on writing and ask once, at commit or through failed().
class XmlWriteFile {
public:
    bool begin(const String& path, platform::NewFileMode mode) { return out_.begin(toPathArg(path), mode); }

    void put(const void* bytes, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        while (n > 0 && !failed_) {
            // After putByte the buffer may be exactly full, so room can be 0. That pass copies
            // nothing, flushes, and the loop goes on with an empty buffer.
            size_t room = sizeof buffer_ - used_;
            size_t take = n < room ? n : room;
            std::memcpy(buffer_ + used_, b, take);
            used_ += take;
            b += take;
            n -= take;
            if (used_ == sizeof buffer_)
                flush();
        }
    }

    void putByte(uint8_t b)
    {
        // Tested before the store, since putByte itself may leave the buffer full. Without it the
        // next byte would land past the end of buffer_.
        if (used_ == sizeof buffer_)
            flush();
        buffer_[used_++] = b;
    }

    void flush()
    {
        if (!failed_ && used_ > 0 && !out_.write(buffer_, used_))
            failed_ = true;
        // Reset even after a failure: putByte doesn't look at failed_, so the emptied buffer is
        // what keeps its index in bounds.
        used_ = 0;
    }

    bool commit()
    {
        // The last, partly filled buffer goes out first, because its write can fail too and must
        // then lead to abort instead of commit.
        flush();
        if (failed_) {
            out_.abort();
            return false;
        }
        return out_.commit();
    }

    bool failed() const { return failed_; }

private:
    platform::ReplaceWriter out_;
    uint8_t buffer_[65536];
    size_t used_ = 0;
    bool failed_ = false;
};

namespace {

// Any one of these options makes writeChar collapse blanks, and also turns off the bulk copy in
// writeText8 and writeText16, which would bypass it.
constexpr uint32_t COLLAPSING = XML_SAVE_COLLAPSE_BLANKS | XML_SAVE_DROP_MARKED | XML_SAVE_UNWRAP_MARKED |
                                XML_SAVE_LOWER_NAMES;

const char* referenceFor(uint32_t c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
    }
}

bool hasText(const String& s)
{
    return !s.isRangeEmpty();
}

} // namespace

// Writes one unit, of two bytes when wide. While collapsing, the first blank of a run becomes a
// space and the others are dropped: "a", newline, tab, "b" gives "a b". lastWritten_ outlives the
// call, so a run split over two texts also shrinks to one space.
void XmlParser::writeChar(XmlWriteFile& file, uint32_t c, bool wide)
{
    if (options_ & COLLAPSING) {
        if (String::isBlankChar(c)) {
            if (String::isBlankChar(lastWritten_))
                return;
            c = ' ';
        }
    }
    lastWritten_ = c;
    if (escaping_) {
        if (const char* ref = referenceFor(c)) {
            const bool saved = escaping_;
            // The reference itself starts with '&', so escaping is off while it is written.
            // Otherwise this call would recurse on that character without end.
            escaping_ = false;
            for (const char* r = ref; *r; ++r)
                writeChar(file, uint8_t(*r), wide);
            escaping_ = saved;
            return;
        }
    }
    if (wide) {
        // Low byte first, as the FF FE mark of saveFile announces: 0x20AC goes out as AC 20.
        file.putByte(uint8_t(c));
        file.putByte(uint8_t(c >> 8));
    } else {
        file.putByte(uint8_t(c));
    }
}

void XmlParser::writeText8(XmlWriteFile& file, const String& text)
{
    const uint8_t* d = text.data();
    // Only the selected range is written. It is clamped to the bytes held, and a range that is
    // empty or reversed after that writes nothing.
    int32_t start = text.rangeStart() < 0 ? 0 : text.rangeStart();
    int32_t end = text.rangeEnd() > int32_t(text.byteLength()) ? int32_t(text.byteLength()) : text.rangeEnd();
    if (!d || end <= start)
        return;
    if (!(options_ & COLLAPSING) && !escaping_) {
        file.put(d + start, size_t(end - start));
        lastWritten_ = d[end - 1];
        return;
    }
    // Blanks and the escaped characters are ASCII, which no trail byte of a
    // double-byte page is, so bytes can be looked at one by one.
    for (int32_t i = start; i < end; ++i)
        writeChar(file, d[i], false);
}

void XmlParser::writeText16(XmlWriteFile& file, const String& text)
{
    const uint8_t* d = text.data();
    int32_t start = text.rangeStart() < 0 ? 0 : text.rangeStart();
    int32_t end = text.rangeEnd() > int32_t(text.byteLength()) ? int32_t(text.byteLength()) : text.rangeEnd();
    // Drops a trailing odd byte, so that the loop can read whole pairs: a range of 5 bytes is
    // written as 4.
    end = start + ((end - start) & ~1);
    if (!d || end <= start)
        return;
    if (!(options_ & COLLAPSING) && !escaping_) {
        file.put(d + start, size_t(end - start));
        lastWritten_ = uint32_t(d[end - 2] | d[end - 1] << 8);
        return;
    }
    for (int32_t i = start; i < end; i += 2)
        writeChar(file, uint32_t(d[i] | d[i + 1] << 8), true);
}

// A text in the file's form: as it is, or converted to UTF-16 under bit 0.
void XmlParser::writeString(XmlWriteFile& file, const String& text, bool asUtf16)
{
    // UTF-16 text goes out as 16-bit units even when asUtf16 is false. An empty 8-bit text under
    // asUtf16 writes nothing and skips the conversion.
    if (text.kind() == KIND_UTF16) {
        writeText16(file, text);
    } else if (!asUtf16) {
        writeText8(file, text);
    } else if (hasText(text)) {
        String wide;
        wide.assignFrom(text);
        // A text of unset kind gets an encoding before the conversion: its own code page, or the
        // ANSI one if it has none.
        if (wide.kind() == KIND_UNSET)
            wide.setEncoding(CODE_PAGE_NONE == text.codePage() ? ansiCodePage() : text.codePage());
        if (!wide.convert(KIND_UTF16, CODE_PAGE_UTF16) && wide.kind() != KIND_UTF16) {
            setError(XML_ERROR_UNKNOWN);
            // Ends the walk in writeTree and keeps saveFile from committing a file with a text
            // missing.
            writeFailed_ = true;
            return;
        }
        writeText16(file, wide);
    }
}

// Elements are dropped with their content for mark 2, and only under XML_SAVE_DROP_MARKED; an
// element with mark 1 stays and may be unwrapped by writeTree. For other kinds either mark is
// enough under either option.
bool XmlParser::dropsNode(const XmlNode& n) const
{
    if (!(options_ & (XML_SAVE_DROP_MARKED | XML_SAVE_UNWRAP_MARKED)))
        return false;
    if (n.kind == XML_ELEMENT)
        return n.mark == 2 && (options_ & XML_SAVE_DROP_MARKED);
    return n.mark == 1 || n.mark == 2;
}

// Discards the result of writeTree; a failure can still be seen in file.failed() and writeFailed_.
void XmlParser::writeNode(XmlWriteFile& file, int32_t node)
{
    writeTree(file, node);
}

// One element of the walk: the node, the next child to visit, and whether
// the node's end tag follows its children.
struct WriteFrame {
    int32_t node;
    uint32_t next;
    // False for documents, unwrapped elements and those already ended with "/>".
    bool endTag;
};

// Writes the subtree at root in document order. open writes what stands before a node's children
// and pushes a frame if they are to be visited; the loop below visits them and writes the end tag
// when the frame is popped.
bool XmlParser::writeTree(XmlWriteFile& file, int32_t root)
{
    const bool utf16 = options_ & XML_SAVE_UTF16;
    std::vector<WriteFrame> stack;
    // Gives the brackets, quotes and blanks around a node the same unit width as its text. If the
    // text has no kind, as an attribute's value may not, a UTF-16 name decides.
    auto wideFor = [&](const XmlNode& n) {
        if (utf16 || n.text.kind() == KIND_UTF16)
            return true;
        return n.text.kind() == KIND_UNSET && n.name().kind() == KIND_UTF16;
    };
    auto writeAscii = [&](const char* s, bool wide) {
        for (; *s; ++s)
            writeChar(file, uint8_t(*s), wide);
    };
    auto writeAttribute = [&](const XmlNode& a) {
        const bool wide = wideFor(a);
        writeChar(file, ' ', wide);
        writeString(file, a.name(), utf16);
        writeAscii("=\"", wide);
        // On for the value alone: the closing quote written below would otherwise come out as a
        // reference.
        escaping_ = (options_ & XML_SAVE_ESCAPE_VALUES) != 0;
        writeString(file, a.text, utf16);
        escaping_ = false;
        writeChar(file, '"', wide);
    };
    // Writes the node's own part; pushes a frame when its children follow.
    auto open = [&](int32_t index) {
        if (!validNode(index))
            return;
        XmlNode& n = *nodes_.get(uint32_t(index));
        // The hook is asked before the marks are looked at, so it also sees nodes that are then
        // dropped.
        if (!shouldWriteNode(file, index) || dropsNode(n))
            return;
        const bool wide = wideFor(n);
        switch (n.kind) {
        case XML_TEXT:
            writeString(file, n.text, utf16);
            return;
        case XML_ATTRIBUTE:
            writeAttribute(n);
            return;
        case XML_MARKUP:
            writeChar(file, '<', wide);
            writeString(file, n.text, utf16);
            writeChar(file, '>', wide);
            return;
        case XML_DOCUMENT:
            stack.push_back({index, 0, false});
            return;
        case XML_ELEMENT:
            break;
        default: // an end tag kept by the tag scan has no written form
            setError(XML_ERROR_UNKNOWN);
            writeFailed_ = true;
            return;
        }
        // Unwrapping leaves out both tags and the attributes, which the loop below skips; the
        // other children are written in the element's place.
        if (n.mark == 1 && (options_ & XML_SAVE_UNWRAP_MARKED)) {
            stack.push_back({index, 0, false});
            return;
        }
        writeChar(file, '<', wide);
        writeString(file, n.text, utf16);
        bool others = false;
        for (uint32_t i = 0; i < n.children.count(); ++i) {
            int32_t c = *n.children.get(i);
            if (!validNode(c))
                continue;
            XmlNode& child = *nodes_.get(uint32_t(c));
            // Counts any valid child that isn't an attribute, even one dropped later. A
            // self-closed element holding just a dropped text is therefore written with a start
            // and an end tag.
            if (child.kind != XML_ATTRIBUTE)
                others = true;
            else if (shouldWriteNode(file, c) && !dropsNode(child))
                writeAttribute(child);
        }
        // A closed element without content keeps its form: "<br/>" if selfClosed, "<p></p>" if
        // not. An unclosed one gets "/>" and no end tag.
        if (!n.closed || (n.selfClosed && !others)) {
            writeAscii("/>", wide);
            if (n.closed)
                return;
            stack.push_back({index, 0, false}); // its children follow it
            return;
        }
        writeChar(file, '>', wide);
        stack.push_back({index, 0, true});
    };

    open(root);
    while (!stack.empty() && !file.failed() && !writeFailed_) {
        // Nesting deeper than the store has nodes means a node lies inside
        // itself: stop instead of writing for ever.
        if (stack.size() > nodes_.count()) {
            setError(XML_ERROR_UNKNOWN);
            writeFailed_ = true;
            return false;
        }
        WriteFrame& f = stack.back();
        XmlNode& n = *nodes_.get(uint32_t(f.node));
        bool pushed = false;
        while (f.next < n.children.count()) {
            // next moves on before open is called, so the walk resumes at the following child once
            // this one's frame is popped.
            int32_t c = *n.children.get(f.next++);
            if (!validNode(c) || nodes_.get(uint32_t(c))->kind == XML_ATTRIBUTE)
                continue;
            size_t depth = stack.size();
            open(c);
            // A push may move the vector's storage and leave f dangling, so the loop is left at
            // once and the new top is fetched afresh.
            if (stack.size() > depth) {
                pushed = true;
                break;
            }
            if (file.failed())
                break;
        }
        if (pushed)
            continue;
        // Copy out: the hook may write, and the stack may not grow here.
        const WriteFrame done = stack.back();
        stack.pop_back();
        if (done.endTag) {
            beforeEndTag(file, done.node);
            XmlNode& e = *nodes_.get(uint32_t(done.node));
            const bool wide = wideFor(e);
            writeAscii("</", wide);
            writeString(file, e.text, utf16);
            writeChar(file, '>', wide);
        }
    }
    return !file.failed() && !writeFailed_;
}

// Saves from node 0 and returns true only after a commit. options_ and writeFailed_ are members
// that the write methods read, so they are set before the walk.
bool XmlParser::saveFile(const String& path, uint32_t options, const String& prologue)
{
    options_ = options;
    escaping_ = false;
    resetBlankState();
    // Changes the names in the tree itself, which stay in lower case after the save.
    if (options & XML_SAVE_LOWER_NAMES) {
        for (uint32_t i = 0; i < nodes_.count(); ++i) {
            XmlNode* n = nodes_.get(i);
            if (n->kind == XML_ELEMENT)
                n->text.toLower();
            else if (n->kind == XML_ATTRIBUTE)
                n->name().toLower();
        }
    }
    bool mark = options & XML_SAVE_UTF16;
    // Without the option, the first node in store order with a non-empty text or name decides: if
    // that string is UTF-16, the whole file is.
    for (uint32_t i = 0; i < nodes_.count() && !mark; ++i) {
        const XmlNode* n = nodes_.get(i);
        if (!n->text.isEmpty()) {
            mark = n->text.kind() == KIND_UTF16;
            break;
        }
        if (!n->name().isEmpty()) {
            mark = n->name().kind() == KIND_UTF16;
            break;
        }
    }
    // A file marked UTF-16 is UTF-16 throughout: 8-bit texts met later
    // (an included file, a page) are converted, not written as bytes.
    if (mark)
        options_ |= XML_SAVE_UTF16;
    // On the heap because the object contains a 64 KB buffer.
    auto file = std::make_unique<XmlWriteFile>();
    bool ok = file->begin(path, (options & XML_SAVE_PRIVATE) ? platform::NewFileMode::Private
                                                              : platform::NewFileMode::Shared);
    if (ok) {
        if (mark)
            file->put("\xFF\xFE", 2);
        // The prologue's bytes go out unchanged, neither converted nor escaped, so they must
        // already be in the file's encoding. A range outside its data leaves it out.
        if (prologue.data() && !prologue.isRangeEmpty() && prologue.rangeStart() >= 0 &&
            prologue.rangeEnd() <= int32_t(prologue.byteLength()))
            file->put(prologue.data() + prologue.rangeStart(), size_t(prologue.rangeEnd() - prologue.rangeStart()));
        writeFailed_ = false;
        writeTree(*file, 0);
        // A tree that cannot be written whole (error 22) is not committed.
        ok = !writeFailed_ && file->commit();
        // When writeFailed_ is set by the walk, an error has been recorded there, and it isn't
        // overwritten with the file error.
        if (!ok && !writeFailed_)
            setError(XML_ERROR_FILE);
    } else {
        setError(XML_ERROR_FILE);
    }
    // Cleared so that collapsing, dropping and forced UTF-16 don't carry over into a later
    // writeNode outside a save.
    options_ = 0;
    return ok;
}

bool XmlParser::saveUtf16(const String& path)
{
    return saveFile(path, XML_SAVE_UTF16, String());
}

} // namespace foundation
