#include "reader/engine/search/MarkupSearchEngine.h"

#include "foundation/text/CodePage.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/markup/TagTable.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Elements whose content a page never shows.
bool isHiddenElement(uint16_t id)
{
    switch (id) {
    case TAG_SCRIPT:
    case TAG_MAP:
    case TAG_BUTTON:
    case TAG_SELECT:
    case TAG_TEXTAREA:
    case TAG_STYLE:
        return true;
    default:
        return false;
    }
}

// How far back a search looks for a tag boundary before giving up and
// starting in text.
constexpr uint32_t BOUNDARY_BYTES = 16384;

// The bytes a skip stops at, 16 at a time when they are few.
ScanRun stopList(const bool* pass)
{
    ScanRun run{};
    uint8_t listed[ScanRun::MAX_BYTES];
    int count = 0;
    for (int b = 0; b < 256; ++b) {
        if (pass[b])
            continue;
        if (count == ScanRun::MAX_BYTES)
            return ScanRun{};
        listed[count++] = uint8_t(b);
    }
    if (count == 0)
        return run;
    for (int i = 0; i < ScanRun::MAX_BYTES; ++i)
        std::memset(run.splat[i], listed[i < count ? i : 0], 16);
    run.count = uint8_t(count);
    return run;
}

const foundation::ByteString& blankText()
{
    static const foundation::ByteString blank(" ", 1);
    return blank;
}

} // namespace

void MarkupSearchEngine::attach(DocumentSource* document)
{
    TextSearchEngine::attach(document);
    parser_.attach(document, 0);
}

// The nearest position at or before from where the parser may start without
// reading part of a tag as text: the '<' of the last tag before it, so that
// a hidden element's start tag is read again and its content skipped.
uint32_t MarkupSearchEngine::tagBoundaryBefore(uint32_t from)
{
    uint32_t at = from;
    uint32_t afterClose = from;
    bool sawClose = false;
    while (at > 0 && from - at < BOUNDARY_BYTES) {
        TextBlock block;
        if (!document_->readBlock(at - 1, block, 0))
            break;
        if (block.start >= at || at - block.start > block.length || !block.bytes) {
            document_->releaseBlock(block.key);
            break;
        }
        uint32_t first = from - block.start > BOUNDARY_BYTES ? from - BOUNDARY_BYTES - block.start : 0;
        for (uint32_t i = at - block.start; i > first; --i) {
            uint8_t b = block.bytes[i - 1];
            if (b == '<') {
                document_->releaseBlock(block.key);
                return block.start + i - 1;
            }
            if (b == '>' && !sawClose) {
                sawClose = true;
                afterClose = block.start + i;
            }
        }
        at = block.start + first;
        document_->releaseBlock(block.key);
    }
    return sawClose ? afterClose : at;
}

bool MarkupSearchEngine::startParser(uint32_t from)
{
    if (from == 0)
        return parser_.seek(0, false);
    return parser_.seek(tagBoundaryBefore(from), false);
}

bool MarkupSearchEngine::searchRange(const foundation::ByteString& pattern, uint32_t from, uint32_t to,
                                     uint32_t& start, uint32_t& end, bool wholeWords, bool foldCase)
{
    if (!document_ ||
        !scan_.begin(pattern, foldCase, true, wholeWords, document_->codePage() == foundation::CODE_PAGE_UTF8))
        return false;
    uint32_t length = document_->textLength();
    if (to > length)
        to = length;
    // The parser's blocks go back to the document whatever the outcome.
    struct Release {
        MarkupParser& parser;
        DocumentSource* document;
        ~Release() { parser.attach(document, 0); }
    } release{parser_, document_};
    if (from >= to || !startParser(from))
        return false;
    ContentSkip skip;
    if (scan_.skipsContent()) {
        skip.pass = scan_.skippable();
        skip.starts = scan_.startsMatch();
        skip.pattern = scan_.patternBytes();
        skip.length = scan_.patternLength();
        for (int b = 0; b < 256; ++b)
            skip.compared[b] = scan_.foldCase() ? foldByte(uint8_t(b)) : uint8_t(b);
        skip.undecidedFrom = scan_.foldsCharacters() ? 0x80 : 0x100;
        skip.hidden = isHiddenElement;
        skip.stops = stopList(skip.pass);
    }

    // A match whose last byte ends its token ends where the next token
    // starts: after a decoded reference or a run of blanks as a whole.
    uint32_t matchStart = 0, matchEnd = 0;
    bool endKnown = true;
    uint32_t position = from;
    bool stop = false;
    uint32_t tokens = 0, askAt = 0;
    for (; !stop; ++tokens) {
        parser_.releaseToken();
        if (tokens >= askAt) {
            if (!keepGoing(position > from ? position - from : 0))
                return false;
            askAt = tokens + PROGRESS_TOKENS;
        }
        if (endKnown && skip.pass && scan_.canSkip())
            tokens += parser_.skipContent(skip);
        int kind = parser_.nextToken();
        parser_.tokenPosition(position);
        if (!endKnown) {
            matchEnd = position;
            endKnown = true;
            if (!wholeWords) {
                start = matchStart;
                end = matchEnd;
                return true;
            }
        }
        if (kind == TOKEN_END)
            break;
        if (kind == TOKEN_NOTHING)
            continue;
        if (position >= to && !scan_.busy())
            break;
        if (kind == TOKEN_TAG) {
            uint8_t isEnd = 0, selfClosing = 0;
            uint16_t id = parser_.currentTag(isEnd, selfClosing);
            if (!isEnd && !selfClosing && isHiddenElement(id) && parser_.skipElement() == 0)
                break;
            continue;
        }
        const foundation::ByteString& text = kind == TOKEN_BLANK ? blankText() : parser_.tokenText();
        const uint8_t* bytes = text.data();
        uint32_t n = text.length();
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t at = position + i;
            if (at < from) {
                scan_.before(bytes[i]);
                continue;
            }
            if (scan_.canSkip() && at < to) {
                // Within this token's text positions still count up by one.
                uint32_t last = std::min(n, to - position);
                i = scan_.nextStart(bytes, i, last, n);
                if (i == last) {
                    stop = last < n;
                    break;
                }
                at = position + i;
            }
            if (at >= to && !scan_.busy()) {
                stop = true;
                break;
            }
            uint32_t s = 0;
            WordScan::Result r = scan_.feed(bytes[i], at, s);
            if (r == WordScan::MATCHED && s >= to)
                return false;
            if (r == WordScan::MATCHED) {
                matchStart = s;
                endKnown = i + 1 < n;
                matchEnd = at + 1;
                if (!wholeWords && endKnown) {
                    start = matchStart;
                    end = matchEnd;
                    return true;
                }
            } else if (r == WordScan::HIT) {
                start = matchStart;
                end = matchEnd;
                return true;
            }
        }
    }
    // The text ended right after a whole word that matched.
    if (scan_.pending() && !stop) {
        start = matchStart;
        end = endKnown ? matchEnd : position;
        return true;
    }
    return false;
}

} // namespace engine
