// Renders the tokens of a token source as one line of text, so that tests
// can compare whole token streams: <P> start, </P> end, </P*> synthesized
// end, <BR/> self-closing, [text] text, _ blank.
#pragma once

#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/markup/TokenSource.h"

#include <string>

namespace engine::testing {

inline std::string describeToken(TokenSource& source, int kind)
{
    switch (kind) {
    case TOKEN_TEXT:
        return "[" + std::string(source.tokenText().view()) + "]";
    case TOKEN_BLANK:
        return "_";
    case TOKEN_TAG: {
        uint8_t isEnd = 0, selfClosing = 0;
        uint16_t id = source.currentTag(isEnd, selfClosing);
        auto* parser = dynamic_cast<MarkupParser*>(&source);
        bool synthesized = parser && parser->isSynthesized();
        return std::string("<") + (isEnd ? "/" : "") + tagName(id) + (synthesized ? "*" : "") + (selfClosing ? "/" : "") + ">";
    }
    default:
        return "?";
    }
}

// Every token up to the end (at most `limit`), separated by spaces.
inline std::string dumpTokens(TokenSource& source, size_t limit = 100000)
{
    std::string out;
    for (size_t i = 0; i < limit; ++i) {
        source.releaseToken();
        int kind = source.nextToken();
        if (kind == TOKEN_END)
            break;
        if (kind == TOKEN_NOTHING)
            continue;
        if (!out.empty())
            out += ' ';
        out += describeToken(source, kind);
    }
    return out;
}

} // namespace engine::testing
