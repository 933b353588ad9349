/*
 * Reads a style block token by token, stores each rule with ready-made HTML snippets, and later
 * writes these around matching tags. Reading comes first: StyleSheet::read fills the rules, and
 * applyToTag then looks them up for start tags and pushes the rule used, so the matching end tag
 * can find its closing HTML. The stack holds pointers into the rule vector, which must therefore
 * not be reallocated or changed while tags are being written. The readers look one character ahead
 * and step back by seeking.
 */
#include "feedloom/pipeline/StyleSheet.h"

#include "feedloom/pipeline/PublisherFiles.h"
#include "feedloom/pipeline/TagReader.h"

#include <cstring>

namespace feedloom {

namespace {

struct CssHtmlRow {
    const char* property;
    const char* value;
    const char* opening;
    const char* closing;
    const char* attribute;
};

// Property and value must both match as a whole, case ignored, so "font-size: 12pt" finds no row
// and adds nothing. Rows with empty columns are known pairs that need no HTML.
const CssHtmlRow CSS_HTML_TABLE[] = {
    {"font-style", "normal", "", "", ""},
    {"font-style", "italic", "<i>", "</i>", ""},
    {"font-style", "oblique", "<i>", "</i>", ""},
    {"font-weight", "normal", "", "", ""},
    {"font-weight", "400", "", "", ""},
    {"font-weight", "bold", "<b>", "</b>", ""},
    {"font-weight", "700", "<b>", "</b>", ""},
    {"font-size", "xx-small", "<small>", "</small>", ""},
    {"font-size", "x-small", "<small>", "</small>", ""},
    {"font-size", "small", "", "", ""},
    {"font-size", "medium", "<h4>", "</h4>", ""},
    {"font-size", "large", "<h3>", "</h3>", ""},
    {"font-size", "x-large", "<h2>", "</h2>", ""},
    {"font-size", "xx-large", "<h1>", "</h1>", ""},
    {"text-decoration", "none", "", "", ""},
    {"text-decoration", "blink", "", "", ""},
    {"text-decoration", "underline", "<u>", "</u>", ""},
    {"text-decoration", "line-trough", "<>", "<>", ""},
    {"text-align", "left", "", "", "align='left'"},
    {"text-align", "right", "", "", "align='right'"},
    {"text-align", "center", "", "", "align='center'"},
    {"text-align", "justify", "", "", "align='justify'"},
};

void cut(std::string& text)
{
    if (text.size() > StyleRule::MAX_TEXT)
        text.resize(StyleRule::MAX_TEXT);
}

// After a '/', a '*' opens a comment; reads it to its "*/". False at the end of the file.
bool skipComment(PublisherFile& file)
{
    int previous = 0;
    for (int c = readChar(file); c != CHAR_END; c = readChar(file)) {
        if (previous == '*' && c == '/')
            return true;
        previous = c;
    }
    return false;
}

} // namespace

bool readCssToken(PublisherFile& file, const char* enders, size_t n, CssToken& token)
{
    token.text.clear();
    token.ender = 0;
    if (!enders || !*enders)
        enders = "\r\n\t";
    // strchr also finds the string's closing zero, so a zero byte from the file must be ruled out
    // first.
    auto isEnder = [enders](int c) { return c != 0 && std::strchr(enders, c) != nullptr; };
    int c = readChar(file);
    for (;;) {
        // CHAR_END is itself below 33 and has to be tested apart, or the end of the file would be
        // skipped like a blank.
        while (c != CHAR_END && c < 33)
            c = readChar(file);
        if (c == '/') {
            int next = readChar(file);
            if (next == '*') {
                if (!skipComment(file))
                    return false;
                c = readChar(file);
                continue;
            }
            // The character after a lone '/' is put back, so it is read again as part of the
            // token. At the end of the file there is none to put back.
            if (next != CHAR_END)
                seekFile(file, tellFile(file) - 1);
        }
        break;
    }
    if (c == CHAR_END)
        return false;
    bool inComment = false;
    for (;;) {
        // Tested before anything is stored, so a token may be empty: "}" read as a property gives
        // no text and the ender '}'.
        if (isEnder(c)) {
            token.ender = c;
            return true;
        }
        if (!inComment && c == '/') {
            int next = readChar(file);
            if (next == '*') {
                // A comment inside a token ends its text; the rest up to the
                // end character is dropped.
                if (!skipComment(file)) {
                    token.ender = CHAR_END;
                    return true;
                }
                inComment = true;
                c = readChar(file);
                if (c == CHAR_END) {
                    token.ender = CHAR_END;
                    return true;
                }
                continue;
            }
            if (next != CHAR_END)
                seekFile(file, tellFile(file) - 1);
        }
        if (!inComment) {
            token.text += static_cast<char>(c);
            // The length limit returns with ender 0 and leaves the rest of the text for the next
            // call.
            if (token.text.size() >= n)
                return true;
        }
        c = readChar(file);
        if (c == CHAR_END) {
            token.ender = CHAR_END;
            return true;
        }
    }
}

// Expects a selector of one word, then "{", then declarations. A selector such as "h1 b" fails at
// the "{" test, and false also ends the sheet's reading, since StyleSheet::read stops at the first
// rule that fails.
bool StyleRule::read(PublisherFile& file)
{
    CssToken token;
    if (!readCssToken(file, " \r\n>", 256, token) || token.text.empty())
        return false;
    std::string selector = upperCase(token.text);
    // The end tag of the style block is read like a selector and is recognised here.
    if (selector.find("/STYLE") != std::string::npos)
        return false;
    size_t dot = selector.find('.');
    // "p.intro" gives tag P and class INTRO; ".note" gives an empty tag, which findRule accepts
    // for any element; "p.a.b" keeps class A. Without a dot substr takes the whole selector.
    tagName = selector.substr(0, dot);
    if (dot != std::string::npos) {
        std::string rest = selector.substr(dot + 1);
        className = rest.substr(0, rest.find('.'));
    }
    cut(tagName);
    cut(className);
    if (token.ender == CHAR_END)
        return false;
    // With a length of 1 the token is the next character that is neither blank nor in a comment.
    if (!readCssToken(file, nullptr, 1, token) || token.text != "{")
        return false;
    for (;;) {
        // A declaration ends at ";", at "}", or where the style block ends
        // ("<" of its end tag, left for the sheet's reader to see).
        CssToken property;
        if (!readCssToken(file, ":\r\n}<", MAX_TEXT, property))
            return false;
        if (property.ender == '<')
            seekFile(file, tellFile(file) - 1);
        if (property.text.empty() || property.ender == '}' || property.ender == '<')
            break;
        if (property.ender == CHAR_END)
            return false;
        CssToken value;
        if (!readCssToken(file, ";\r\n}<", MAX_TEXT, value))
            return false;
        if (value.ender == '<')
            seekFile(file, tellFile(file) - 1);
        bool complete = value.ender == '}' || value.ender == '<';
        if (!complete && !value.text.empty() && value.text.back() == '}') {
            complete = true;
            value.text.pop_back();
        }
        // Declarations past the limit are still read, so the file ends up behind the rule, but
        // they are not kept.
        if (declarations.size() < MAX_DECLARATIONS)
            declarations.emplace_back(property.text, value.text);
        if (complete)
            break;
        if (value.ender == CHAR_END)
            return false;
    }
    buildHtml();
    return true;
}

// Runs the declarations twice: first through the table, then for the special properties, whose
// HTML must lie outside or after what the table gave.
void StyleRule::buildHtml()
{
    openingHtml.clear();
    attributeText.clear();
    closingHtml.clear();
    for (const auto& [property, value] : declarations)
        for (const CssHtmlRow& row : CSS_HTML_TABLE) {
            if (!equalsNoCase(property, row.property) || !equalsNoCase(value, row.value))
                continue;
            openingHtml += row.opening;
            if (*row.attribute)
                attributeText += std::string(row.attribute) + " ";
            // Closing tags are put in front so that they nest: italic then bold opens with
            // "<i><b>" and closes with "</b></i>".
            closingHtml = row.closing + closingHtml;
        }
    for (const auto& [property, value] : declarations) {
        if (equalsNoCase(property, "text-indent"))
            attributeText += "width='" + value + "' ";
        else if (equalsNoCase(property, "margin-top") && !equalsNoCase(value, "0px") && !equalsNoCase(value, "0%"))
            attributeText += "height='" + value + "' ";
        else if (equalsNoCase(property, "margin-bottom") && !equalsNoCase(value, "0px") && !equalsNoCase(value, "0%"))
            closingHtml += " <br> <div height='" + value + "'></div>";
        else if (equalsNoCase(property, "page-break-before") && equalsNoCase(value, "always"))
            openingHtml = "<hr>" + openingHtml;
        else if (equalsNoCase(property, "page-break-after") && equalsNoCase(value, "always"))
            closingHtml += "<hr>";
    }
    cut(openingHtml);
    cut(attributeText);
    cut(closingHtml);
}

bool StyleSheet::read(PublisherFile& file)
{
    rules_.reserve(MAX_RULES); // the stack points into the rules
    for (;;) {
        StyleRule rule;
        if (!rule.read(file))
            break;
        // Rules past the limit are read and dropped. The vector thus never outgrows its reserved
        // space, and the file still moves on through the style block.
        if (rules_.size() < MAX_RULES)
            rules_.push_back(std::move(rule));
    }
    return true;
}

// The first match in sheet order wins. Classes must be equal, so a rule without a class does not
// apply to an element that has one.
const StyleRule* StyleSheet::findRule(const std::string& element, const std::string& className) const
{
    for (const StyleRule& rule : rules_)
        if (equalsNoCase(rule.className, className) && (rule.tagName.empty() || equalsNoCase(rule.tagName, element)))
            return &rule;
    return nullptr;
}

void StyleSheet::push(const StyleRule* rule, const std::string& element)
{
    if (!rule || stack_.size() >= MAX_STACK)
        return;
    stack_.emplace_back(rule, element);
}

void StyleSheet::pop()
{
    if (!stack_.empty())
        stack_.pop_back();
}

// False means nothing was written and the tag is left to the caller; comments and other "!" tags
// take this way.
bool StyleSheet::applyToTag(const TagReader& tag, PublisherFile& out)
{
    const std::string& name = tag.name();
    if (name.empty() || name[0] == '!')
        return false;
    if (tag.isStart()) {
        // Cut to the same 255 characters as a rule's class name, so long names can still match.
        std::string className = tag.attributeValue("class").substr(0, 255);
        const StyleRule* rule = findRule(name, className);
        if (!rule)
            return false;
        // The start tag is built anew from its name and the rule's attributes; those it had in the
        // document are not carried over. A bold, centred rule on P writes "<b><P align='center'
        // >".
        std::string text = rule->openingHtml + "<" + name;
        if (!rule->attributeText.empty())
            text += " " + rule->attributeText;
        text += ">";
        writeText(out, text.c_str());
        push(rule, name);
        return true;
    }
    // An end tag's name begins with '/', hence substr(1). Only the innermost applied rule is
    // compared.
    if (stack_.empty() || !equalsNoCase(stack_.back().second, name.substr(1)))
        return false;
    const StyleRule* rule = stack_.back().first;
    std::string text = tag.text() + rule->closingHtml;
    writeText(out, text.c_str());
    pop();
    return true;
}

} // namespace feedloom
