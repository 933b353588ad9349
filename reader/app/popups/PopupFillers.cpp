// The fillers that turn a dictionary entry, an object reference and an
// index search into popup lines.
#include "reader/app/popups/PopupList.h"

#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"
#include "reader/engine/render/PageHotspots.h"

#include <vector>

using foundation::ByteString;
using foundation::LinkValue;
using foundation::RefPtr;

namespace reader {

namespace {

// A soft limit: text is appended first and flushed once it is longer than this, so a run can
// exceed 256 by its last token.
constexpr uint32_t RUN_LIMIT = 256;
// Counts start and length pairs, so the vector that holds them may grow to twice this number.
constexpr uint32_t MAX_RANGES = 4096;

std::string textOf(const ByteString& b)
{
    return std::string(b.view());
}

ByteString bytesOf(const std::string& s)
{
    return ByteString(s.data(), uint32_t(s.size()));
}

// Collects the text of book ranges into runs of one style.
class EntryCollector {
public:
    explicit EntryCollector(PopupList& popup) : popup_(popup) {}

    // False when the popup wants no more.
    bool flush()
    {
        // Nothing collected is not a reason to stop, so the answer is true and no empty line
        // reaches the popup.
        if (text_.empty())
            return true;
        const uint32_t style = (bold_ > 0 ? 1u : 0u) | (italic_ > 0 ? 2u : 0u);
        // addLine answers true when it wants no more, the reverse of this method's result. The
        // style used is the one noted when the run began.
        const bool stop = popup_.addLine(text_, runStyle_ >= 0 ? uint32_t(runStyle_) : style, nullptr);
        text_.clear();
        runStyle_ = -1;
        return !stop;
    }
    bool append(const std::string& s)
    {
        if (runStyle_ < 0)
            runStyle_ = currentStyle();
        text_ += s;
        lineEnded_ = false;
        return text_.size() <= RUN_LIMIT || flush();
    }
    bool endLine()
    {
        // Several block tags in a row give one line break. The flag outlives a flush, so this also
        // holds across runs.
        if (lineEnded_)
            return true;
        lineEnded_ = true;
        if (runStyle_ < 0)
            runStyle_ = currentStyle();
        text_ += '\n';
        return text_.size() <= RUN_LIMIT || flush();
    }
    // A blank directly after a line break is dropped, so no row starts with it.
    bool blank() { return lineEnded_ || append(" "); }
    // B and I change the style: what came before becomes its own line.
    bool styleTag(int& depth, bool isEnd)
    {
        // The flush comes before the depth changes, or the text before the tag would be joined
        // with text of another style. Depths are counted, so in nested B tags the inner end tag
        // leaves bold on, and a stray end tag stops at 0.
        const bool ok = flush();
        depth = isEnd ? std::max(0, depth - 1) : depth + 1;
        return ok;
    }
    int bold_ = 0, italic_ = 0;

private:
    int32_t currentStyle() const { return (bold_ > 0 ? 1 : 0) | (italic_ > 0 ? 2 : 0); }

    PopupList& popup_;
    std::string text_;
    int32_t runStyle_ = -1;
    bool lineEnded_ = false;
};

// One range of the text; false when the popup wants no more.
bool collectRange(engine::MarkupParser& parser, EntryCollector& out, uint32_t start, uint32_t end)
{
    // A range that cannot be reached is skipped; true lets the caller go on with the next one.
    if (!parser.seek(start, false))
        return true;
    // Bounds the loop at 1048576 tokens, in case the parser reaches neither the end of the range
    // nor TOKEN_END.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        const int kind = parser.nextToken();
        if (kind == engine::TOKEN_NOTHING)
            continue;
        if (kind == engine::TOKEN_END)
            return true;
        uint32_t position = 0;
        // The test looks at where a token starts, so a text token that begins before the end is
        // taken whole.
        if (parser.tokenPosition(position) && position >= end)
            return true;
        bool more = true;
        if (kind == engine::TOKEN_TEXT) {
            more = out.append(textOf(parser.tokenText()));
        } else if (kind == engine::TOKEN_BLANK) {
            more = out.blank();
        } else if (kind == engine::TOKEN_TAG) {
            uint8_t isEnd = 0, selfClosing = 0;
            const uint16_t tag = parser.currentTag(isEnd, selfClosing);
            if (tag == engine::TAG_B)
                more = out.styleTag(out.bold_, isEnd);
            else if (tag == engine::TAG_I)
                more = out.styleTag(out.italic_, isEnd);
            else if (tag == engine::TAG_BR || engine::isBlockOrListTag(tag))
                more = out.endLine();
        }
        parser.releaseToken();
        if (!more)
            return false;
    }
    return true;
}

} // namespace

void PopupList::addEntryText(engine::DocumentSource* document, const std::string& word,
                             const engine::IndexPosition& entry, engine::IndexEntryReader& reader)
{
    // The reader's calls used here answer true on failure, so a true result from select means that
    // there is no entry to show.
    if (!document || reader.select(entry))
        return;
    uint32_t length = 0, per = 0;
    bool goToLine = false;
    std::vector<uint32_t> ranges;
    // Without tag 8 the ranges come from tag 6, and goToLine asks for the link at the bottom. When
    // both are missing, length 0 keeps the loop below from reading.
    if (reader.findTag(8, length, per)) {
        goToLine = true;
        if (reader.findTag(6, length, per))
            length = 0;
    }
    uint32_t pair[2];
    // length just tells whether there is anything to read; the loop ends when a pair cannot be
    // read or the cap is reached.
    while (length && ranges.size() < MAX_RANGES * 2 && !reader.readValues(pair, 2)) {
        ranges.push_back(pair[0]);
        ranges.push_back(pair[1]);
    }
    if (!ranges.empty()) {
        // Ranges come from the book: cut to its text.
        const uint32_t textLength = document->textLength();
        engine::MarkupParser parser;
        parser.attach(document, 0);
        EntryCollector collector(*this);
        for (size_t i = 0; i < ranges.size(); i += 2) {
            const uint32_t start = ranges[i];
            if (start >= textLength)
                continue;
            // The length is cut before it is added, so the sum cannot overflow. With a text of
            // 1000, start 900 and length 4294967295, the end is 1000.
            const uint32_t end = start + std::min(ranges[i + 1], textLength - start);
            if (!collectRange(parser, collector, start, end))
                break;
            // Separates this range from the next one; the last range gets no trailing break.
            if (i + 2 < ranges.size())
                collector.endLine();
            if (!collector.flush())
                break;
        }
    }
    uint32_t target = 0;
    if (goToLine && !reader.findTag(1, length, per) && !reader.readValues(&target, 1)) {
        // Two blanks keep the link apart from the text before it, as both lines have the same
        // alignment and can share a row. A full popup refuses the blanks but still takes the link,
        // which is POPUP_KEPT.
        addLine("  ", 0, nullptr);
        RefPtr<LinkValue> link(new LinkValue(LINK_DICTIONARY, foundation::LINK_FROM_GENERATED));
        link->target = bytesOf(word);
        link->position = int32_t(target);
        addLine(resourceText(221), POPUP_KEPT | POPUP_UNDERLINED | POPUP_BOLD, link.get());
    }
}

void PopupList::addObjectLink(engine::DocumentSource* document, const std::string& target)
{
    ByteString title;
    // Unlike the index reader, title answers true on success. A document without a title gets no
    // line and so no link.
    if (!document || !document->title(title) || title.length() == 0)
        return;
    RefPtr<LinkValue> link(new LinkValue(LINK_DICTIONARY, foundation::LINK_FROM_GENERATED));
    link->target = bytesOf(target);
    addLine(textOf(title), POPUP_CENTRED | POPUP_KEPT | POPUP_UNDERLINED | POPUP_ITALIC, link.get());
}

void PopupList::addIndexSearchLink(const std::string& location, const std::string& word)
{
    // Both values are escaped because they stand between single quotes, where a bare apostrophe in
    // the word would end the string early. Location a and word cat give
    // window.open('a');index_search('','','cat').
    const std::string script = "window.open('" + textOf(engine::escapeScriptString(bytesOf(location))) +
                               "');index_search('','','" + textOf(engine::escapeScriptString(bytesOf(word))) +
                               "')";
    RefPtr<LinkValue> link(new LinkValue(foundation::LINK_SCRIPT, foundation::LINK_FROM_GENERATED));
    link->target = bytesOf(script);
    addLine(resourceText(178), POPUP_CENTRED | POPUP_KEPT | POPUP_UNDERLINED, link.get());
}

} // namespace reader
