// Reads one HTML tag at a time straight from an open file: the upper-case
// name, a start/end flag, up to nine attributes and the tag's text as it
// stands in the file. Comments are read as tags of their own.
#pragma once

#include "feedloom/pipeline/PublisherFile.h"

#include <cstdint>
#include <string>

namespace feedloom {

class TagReader {
public:
    static constexpr int MAX_ATTRIBUTES = 9;
    static constexpr size_t MAX_NAME = 255;
    static constexpr size_t MAX_VALUE = 1022;
    static constexpr size_t MAX_TEXT = 5117;

    struct Attribute {
        std::string name; // upper case
        std::string value;
    };

    // Skips to the next '<' and reads the tag after it: 0 for a tag, -1 for
    // one that cannot be read, 26 at the end of the file.
    int nextTag(PublisherFile& file);
    // The file stands after the '<'. 0 or -1.
    int readTag(PublisherFile& file);

    bool isTag(const char* name) const;
    // The first attribute of that name (no regard to case), cut to size - 1
    // characters; "" and false when absent.
    bool attributeValue(const char* name, char* out, size_t size) const;
    std::string attributeValue(const char* name) const;
    bool hasAttribute(const char* name) const;
    // "<NAME NAME=\"value\" ...>" with every value cut to n characters.
    std::string rebuild(size_t n) const;

    const std::string& name() const { return name_; }
    bool isStart() const { return start_; }
    int attributeCount() const { return count_; }
    const Attribute& attribute(int i) const { return attributes_[i]; }
    const std::string& text() const { return text_; }

private:
    // 0 for an attribute (or one dropped past the ninth), 1 at the tag's
    // '>', -1 when the tag cannot be read.
    int readAttribute(PublisherFile& file);
    int readComment(PublisherFile& file);

    std::string name_;
    bool start_ = true;
    Attribute attributes_[MAX_ATTRIBUTES];
    int count_ = 0;
    std::string text_;
};

} // namespace feedloom
