// Readable forms of XmlParser trees for the DOM tests: a tree becomes one
// line, so a table row can state the whole expected result.
//   element   name{children}   closed by an end tag
//             name/            closed by "/>" (children, if any, in braces)
//             name?{children}  never closed
//   attribute @name=value      text "text"      markup [content]
//   end tag   </name{attributes}
#pragma once

#include "foundation/xml/XmlParser.h"
#include "support/StringSupport.h"

#include <string>

namespace xmltest {

inline std::string ascii(const foundation::String& s)
{
    return stringtest::selectedAscii(s);
}

inline std::string dumpNode(foundation::XmlParser& parser, int32_t index)
{
    foundation::XmlNode& n = parser.node(index);
    std::string children;
    for (uint32_t i = 0; i < n.children.count(); ++i) {
        if (!children.empty())
            children += ' ';
        children += dumpNode(parser, *n.children.get(i));
    }
    const std::string braced = children.empty() ? "" : "{" + children + "}";
    switch (n.kind) {
    case foundation::XML_TEXT: return "\"" + ascii(n.text) + "\"";
    case foundation::XML_ATTRIBUTE: return "@" + ascii(n.name()) + "=" + ascii(n.text);
    case foundation::XML_MARKUP: return "[" + ascii(n.text) + "]";
    case foundation::XML_END_TAG: return "</" + ascii(n.text) + braced;
    case foundation::XML_DOCUMENT: return children;
    default:
        if (!n.closed)
            return ascii(n.text) + "?" + braced;
        if (n.selfClosed)
            return ascii(n.text) + "/" + braced;
        return ascii(n.text) + "{" + children + "}";
    }
}

inline std::string dump(foundation::XmlParser& parser)
{
    return dumpNode(parser, 0);
}

// The first element of that name in store order, -1 when none.
inline int32_t findElement(foundation::XmlParser& parser, const char* name)
{
    for (uint32_t i = 0; i < parser.nodeCount(); ++i) {
        foundation::XmlNode& n = parser.node(int32_t(i));
        if (n.kind == foundation::XML_ELEMENT && ascii(n.text) == name)
            return int32_t(i);
    }
    return -1;
}

// Parses a narrow text in a mode with a fresh parser.
inline std::string parseDump(const std::string& text, int32_t mode, foundation::XmlParser& parser)
{
    foundation::String s = stringtest::narrow(text);
    parser.setMode(mode);
    parser.parse(s);
    return dump(parser);
}

} // namespace xmltest
