// Fuzz target of the mark-up parser fed from an in-memory document: the
// first byte picks the block size, the second the code page and a seek
// point; the rest is the text. Every tag goes onto an element stack, states
// are saved and restored along the way, and the raw input is also offered
// as a saved parser state and an element-stack blob. Two properties are
// checked: the tokens do not depend on the block size, and a parser restored
// from a state saved before any token continues like the parser that saved it.
// A third: the parser gives the tokens, texts, attributes and saved states of
// its first version, kept in the tests.
#include "foundation/containers/ByteStream.h"
#include "reader/engine/ElementStack.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/PlainTextTokenSource.h"
#include "reader/engine/tests/support/InMemorySource.h"
#include "reader/engine/tests/support/ReferenceMarkupParser.h"
#include "reader/engine/tests/support/TokenDump.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

using namespace engine;

namespace {

void drain(TokenSource& source, size_t limit, ElementStack* stack)
{
    for (size_t i = 0; i < limit; ++i) {
        source.releaseToken();
        int kind = source.nextToken();
        if (kind == TOKEN_END)
            break;
        if (kind == TOKEN_TAG && stack)
            stack->push(source);
        if (kind == TOKEN_TEXT)
            (void)source.tokenText().length();
    }
    source.releaseToken();
}

// The tokens of the text read from the start, with the state saved before
// each; restored states must give the rest of the same stream.
template <class Source>
void checkSavedStates(testing::InMemorySource& document, size_t limit)
{
    Source reader;
    reader.attach(&document, 0);
    std::vector<std::string> tokens;
    std::vector<foundation::ByteStream> states;
    // The blob cannot hold a tag that waits behind the end tags it made: a
    // state saved while they are delivered reads that tag again, and placing
    // it a second time may close more. Such states are not compared.
    std::vector<bool> synthesized;
    for (size_t i = 0; i < limit; ++i) {
        states.emplace_back();
        reader.saveState(states.back());
        reader.releaseToken();
        int kind = reader.nextToken();
        if (kind == TOKEN_END)
            break;
        bool made = false;
        if constexpr (std::is_same_v<Source, MarkupParser>)
            made = kind == TOKEN_TAG && reader.isSynthesized();
        synthesized.push_back(made);
        tokens.push_back(kind == TOKEN_NOTHING ? "" : testing::describeToken(reader, kind));
    }
    reader.releaseToken();
    for (size_t i = 0; i < states.size(); i += 1 + states.size() / 8) {
        if ((i < synthesized.size() && synthesized[i]) || (i > 0 && synthesized[i - 1]))
            continue;
        std::string rest;
        for (size_t j = i; j < tokens.size(); ++j)
            if (!tokens[j].empty())
                rest += (rest.empty() ? "" : " ") + tokens[j];
        Source restored;
        restored.attach(&document, 0);
        states[i].setPosition(0);
        if (!restored.restoreState(states[i]) || testing::dumpTokens(restored, limit) != rest)
            abort();
        restored.releaseToken();
    }
}

std::string tokensOf(const std::string& text, uint32_t blockSize, int32_t codePage, size_t limit)
{
    testing::InMemorySource source(text, blockSize, codePage);
    MarkupParser parser;
    parser.attach(&source, 0);
    std::string out = testing::dumpTokens(parser, limit);
    parser.releaseToken();
    return out;
}

template <class Parser>
std::string describeFully(Parser& parser, int kind)
{
    std::string d = std::to_string(kind) + ":";
    uint32_t position = 0;
    parser.tokenPosition(position);
    d += std::to_string(position) + (parser.isSynthesized() ? "*" : "") + " ";
    if (kind == TOKEN_TEXT || kind == TOKEN_BLANK)
        d += std::string(parser.tokenText().view());
    if (kind == TOKEN_TAG) {
        uint8_t isEnd = 0, selfClosing = 0;
        d += std::to_string(parser.currentTag(isEnd, selfClosing)) + "/" + std::to_string(isEnd) +
             std::to_string(selfClosing);
        for (int32_t i = 0; i < parser.attributeCount(); ++i) {
            const MarkupAttribute* a = parser.attribute(i);
            d += " " + std::to_string(a->id) + "=" + std::to_string(a->complete) + std::string(a->value.view());
        }
    }
    foundation::ByteStream state;
    parser.saveState(state);
    d += " #" + std::to_string(state.size()) + "." + std::to_string(parser.openElements().size());
    return d;
}

void checkAgainstFirstVersion(const std::string& text, uint32_t blockSize, int32_t codePage, bool needInline,
                              size_t limit)
{
    testing::InMemorySource a(text, blockSize, codePage), b(text, blockSize, codePage);
    MarkupParser current;
    testing::ReferenceMarkupParser reference;
    current.setTablesRequireInline(needInline);
    reference.setTablesRequireInline(needInline);
    current.attach(&a, 0);
    reference.attach(&b, 0);
    for (size_t i = 0; i < limit; ++i) {
        current.releaseToken();
        reference.releaseToken();
        if (a.held() != b.held())
            abort();
        int ka = current.nextToken(), kb = reference.nextToken();
        if (ka != kb)
            abort();
        if (ka == TOKEN_END)
            break;
        if (describeFully(current, ka) != describeFully(reference, kb))
            abort();
    }
    current.releaseToken();
    reference.releaseToken();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint32_t blockSize = 1 + data[0] % 64;
    static const int32_t PAGES[4] = {1252, 65001, 932, 936};
    int32_t codePage = PAGES[data[1] & 3];
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    size_t limit = 4 * text.size() + 64;

    testing::InMemorySource source(text, blockSize, codePage);
    {
        MarkupParser parser;
        parser.setTablesRequireInline(data[1] & 4);
        parser.attach(&source, 0);
        ElementStack stack;
        drain(parser, limit, &stack);

        foundation::ByteStream saved;
        stack.save(saved);
        saved.setPosition(0);
        ElementStack again;
        again.restore(saved);

        uint32_t seekTo = text.empty() ? 0 : uint32_t((data[1] >> 3) * text.size() / 32);
        parser.seek(seekTo, true);
        for (int i = 0; i < 8; ++i) {
            parser.releaseToken();
            if (parser.nextToken() == TOKEN_END)
                break;
        }
        foundation::ByteStream state;
        parser.saveState(state);
        state.setPosition(0);
        MarkupParser restored;
        restored.attach(&source, 0);
        if (restored.restoreState(state))
            drain(restored, limit, nullptr);

        foundation::ByteStream raw;
        raw.writeBytes(data, uint32_t(size));
        raw.setPosition(0);
        if (restored.restoreState(raw))
            drain(restored, limit, nullptr);
        raw.setPosition(0);
        ElementStack fromRaw;
        fromRaw.restore(raw);
    }
    {
        PlainTextTokenSource plain;
        plain.attach(&source, 0);
        drain(plain, limit + 16, nullptr);
    }
    if (tokensOf(text, blockSize, codePage, limit) != tokensOf(text, uint32_t(text.size()) + 1, codePage, limit))
        abort();
    checkAgainstFirstVersion(text, blockSize, codePage, data[1] & 4, limit);
    checkSavedStates<MarkupParser>(source, limit);
    checkSavedStates<PlainTextTokenSource>(source, limit);
    return 0;
}
