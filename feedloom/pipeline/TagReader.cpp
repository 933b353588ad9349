/*
 * Reads one tag at a time from a seekable file into the reader's own fields, which the query
 * methods then answer from until the next read replaces them. nextTag finds the '<' and readTag
 * takes the name, then calls readAttribute until the closing '>', or hands over to readComment.
 * Characters read too far are returned by seeking back. A negative result means the tag could not
 * be read to its end or was too long.
 */
#include "feedloom/pipeline/TagReader.h"

#include "feedloom/pipeline/PublisherFiles.h"

#include <cstring>

namespace feedloom {

namespace {

// Tabs and LF count as blanks too: documents written on Linux break tags
// over lines with LF alone.
bool isSpace(int c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

} // namespace

int TagReader::nextTag(PublisherFile& file)
{
    int c = readChar(file);
    while (c != '<' && c != CHAR_END)
        c = readChar(file);
    if (c == CHAR_END)
        return CHAR_END;
    return readTag(file);
}

int TagReader::readTag(PublisherFile& file)
{
    // The position just after '<', kept so the tag's text can be read again once its end is known.
    const int64_t start = tellFile(file);
    count_ = 0;
    name_.clear();
    text_.clear();
    int c = readChar(file);
    while (c == ' ')
        c = readChar(file);
    if (c == CHAR_END)
        return -1;
    int next = readChar(file);
    if (c == '!' && next == '-') {
        // Back to the '!', which becomes the first character of the comment's name.
        seekFile(file, tellFile(file) - 2);
        return readComment(file);
    }
    // Back to the first character of the name. At the end of the file the second read took
    // nothing, so one step is enough.
    seekFile(file, tellFile(file) - (next == CHAR_END ? 1 : 2));
    start_ = c != '/';

    // The name.
    std::string name;
    for (;;) {
        c = readChar(file);
        if (c == CHAR_END)
            return -1;
        if (c == '>' || c == ' ' || c == '\n' || c == '\t')
            break;
        // CR is taken as the first half of a CR LF pair, and the character after it is consumed
        // too.
        if (c == '\r') {
            readChar(file);
            break;
        }
        if (name.size() < MAX_NAME)
            name += static_cast<char>(c);
    }
    name_ = upperCase(name);
    if (c == '>') {
        // A tag without attributes gets its text from the upper-cased name: "<p>" becomes "<P>".
        text_ = "<" + name_ + ">";
        return 0;
    }

    int result = 0;
    while ((result = readAttribute(file)) == 0) {
    }
    if (result < 0)
        return -1;
    // The tag's text again as it stands, up to the '>' the attributes ended at.
    const int64_t end = tellFile(file);
    // end lies behind the '>'. For "<p class=x>" with '<' at 100, start is 101 and end 111, so
    // length is 9, the size of "p class=x".
    const int64_t length = end - 1 - start;
    if (length < 0 || static_cast<size_t>(length) > MAX_TEXT)
        return -1;
    std::string raw(static_cast<size_t>(length), '\0');
    if (!seekFile(file, start) || !readBytes(file, raw.data(), static_cast<uint32_t>(length)))
        return -1;
    seekFile(file, end);
    text_ = "<" + raw + ">";
    return 0;
}

// Returns 0 after one attribute, 1 at the tag's end and -1 when the file ends early or a value is
// too long.
int TagReader::readAttribute(PublisherFile& file)
{
    int c = readChar(file);
    while (isSpace(c))
        c = readChar(file);
    if (c == CHAR_END)
        return -1;
    if (c == '>')
        return 1;
    if (c == '/') {
        // The "/" of an empty-element tag is no attribute.
        int next = readChar(file);
        if (next == '>')
            return 1;
        if (next == CHAR_END)
            return -1;
        seekFile(file, tellFile(file) - 1);
    }
    std::string name;
    bool hasValue = false;
    // Names end at '>' too, so a valueless last attribute still ends the tag.
    while (c != '=' && !isSpace(c) && c != '>') {
        if (name.size() < MAX_NAME)
            name += static_cast<char>(c);
        c = readChar(file);
        if (c == CHAR_END)
            return -1;
    }
    if (c == '=') {
        hasValue = true;
    } else if (c == '>') {
        // Put back so that the next call meets the '>' and reports the end of the tag.
        seekFile(file, tellFile(file) - 1);
    } else {
        // Blanks may stand before the '='. If another character follows instead, the attribute has
        // no value and is stored with an empty one.
        c = readChar(file);
        while (isSpace(c))
            c = readChar(file);
        if (c == CHAR_END)
            return -1;
        if (c == '=')
            hasValue = true;
        else
            seekFile(file, tellFile(file) - 1); // the start of the next attribute
    }
    std::string value;
    if (hasValue) {
        c = readChar(file);
        while (isSpace(c))
            c = readChar(file);
        if (c == CHAR_END)
            return -1;
        if (c == '"' || c == '\'') {
            const int quote = c;
            // Inside quotes '>', blanks and the other kind of quote belong to the value.
            for (c = readChar(file); c != quote; c = readChar(file)) {
                if (c == CHAR_END || value.size() >= MAX_VALUE)
                    return -1;
                value += static_cast<char>(c);
            }
        } else {
            while (c != ' ' && c != '>' && !isSpace(c)) {
                if (c == CHAR_END || value.size() >= MAX_VALUE)
                    return -1;
                value += static_cast<char>(c);
                c = readChar(file);
            }
            if (c == '>')
                seekFile(file, tellFile(file) - 1);
        }
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
    }
    // Attributes past the limit are parsed but not stored. They still appear in text_, which is
    // read from the file, but not in what rebuild returns.
    if (count_ < MAX_ATTRIBUTES) {
        attributes_[count_].name = upperCase(name);
        attributes_[count_].value = value;
        ++count_;
    }
    return 0;
}

// Ends at the first '>' that follows a '-'. The comment, cut to MAX_NAME and upper-cased, becomes
// the name. start_ keeps its earlier value, so callers should test for '!' before isStart, as
// StyleSheet::applyToTag does.
int TagReader::readComment(PublisherFile& file)
{
    std::string name;
    int previous = 0;
    for (int c = readChar(file);; c = readChar(file)) {
        if (c == CHAR_END)
            return -1;
        if (c == '>' && previous == '-')
            break;
        if (name.size() < MAX_NAME)
            name += static_cast<char>(c);
        previous = c;
    }
    name_ = upperCase(name);
    text_ = "<" + name_ + ">";
    return 0;
}

bool TagReader::isTag(const char* name) const { return equalsNoCase(name_, name); }

bool TagReader::hasAttribute(const char* name) const
{
    for (int i = 0; i < count_; ++i)
        if (equalsNoCase(attributes_[i].name, name))
            return true;
    return false;
}

// The first of several equal names wins. A missing attribute and an empty one both give "", and
// hasAttribute tells them apart.
std::string TagReader::attributeValue(const char* name) const
{
    for (int i = 0; i < count_; ++i)
        if (equalsNoCase(attributes_[i].name, name))
            return attributes_[i].value;
    return "";
}

// The buffer is emptied even when the attribute is missing, and a longer value is cut to leave
// room for the closing zero: size 8 keeps 7 characters.
bool TagReader::attributeValue(const char* name, char* out, size_t size) const
{
    if (size == 0)
        return false;
    out[0] = '\0';
    if (!hasAttribute(name))
        return false;
    std::string value = attributeValue(name);
    size_t n = std::min(value.size(), size - 1);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return true;
}

// Builds the tag from the stored attributes, with each value cut to n characters and put in double
// quotes, for example <IMG SRC="a.gif" >.
std::string TagReader::rebuild(size_t n) const
{
    std::string out = "<" + name_ + " ";
    for (int i = 0; i < count_; ++i)
        out += attributes_[i].name + "=\"" + attributes_[i].value.substr(0, n) + "\" ";
    return out + ">";
}

} // namespace feedloom
