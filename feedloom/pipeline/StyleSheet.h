// Turns the CSS rules of a document's head into plain HTML: each rule gets
// opening HTML, extra attributes for the element's own tag and closing HTML
// from a fixed table of property/value pairs and five special properties.
// The publisher writes them around every start tag the rule matches and
// after the matching end tag.
#pragma once

#include "feedloom/pipeline/PublisherFile.h"

#include <string>
#include <utility>
#include <vector>

namespace feedloom {

class TagReader;

class StyleRule {
public:
    static constexpr size_t MAX_DECLARATIONS = 20;
    static constexpr size_t MAX_TEXT = 255;

    // One rule from the file's position; false when reading stops there.
    bool read(PublisherFile& file);
    void buildHtml();

    std::string tagName; // upper case
    std::string className; // upper case
    std::vector<std::pair<std::string, std::string>> declarations;
    std::string openingHtml;
    std::string attributeText;
    std::string closingHtml;
};

class StyleSheet {
public:
    static constexpr size_t MAX_RULES = 200;
    static constexpr size_t MAX_STACK = 50;

    // Reads rules from the file's position until one cannot be read.
    bool read(PublisherFile& file);
    const StyleRule* findRule(const std::string& element, const std::string& className) const;
    void push(const StyleRule* rule, const std::string& element);
    const StyleRule* top() const { return stack_.empty() ? nullptr : stack_.back().first; }
    void pop();
    // True when the tag was written here.
    bool applyToTag(const TagReader& tag, PublisherFile& out);

    const std::vector<StyleRule>& rules() const { return rules_; }
    size_t depth() const { return stack_.size(); }

private:
    std::vector<StyleRule> rules_;
    // Each applied rule with the element it was applied to, so a rule
    // applied again inside itself still closes at the right end tag.
    std::vector<std::pair<const StyleRule*, std::string>> stack_;
};

// The CSS token reader: skips characters below 33 and comments before the
// token; the token ends at one of the end characters (consumed), after n
// characters or at the end of the file. Without end characters CR, LF and
// TAB end it. False when the file ends before a token starts.
struct CssToken {
    std::string text;
    int ender = 0; // the end character met, 0 for the length, 26 for the end of the file
};
bool readCssToken(PublisherFile& file, const char* enders, size_t n, CssToken& token);

} // namespace feedloom
