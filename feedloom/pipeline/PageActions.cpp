// The actions that work on the current page: moving the cursor, narrowing
// the scope, finding ranges to blank or cut out, the HTML filter, finding
// links and anchors. Pages are edited only by overwriting with blanks, so
// every remembered position stays valid; tags are read one at a time.
#include "feedloom/pipeline/EngineText.h"
#include "feedloom/pipeline/ExtractionEngine.h"

#include <climits>

namespace feedloom {

using foundation::String;
using foundation::StringPosition;
using foundation::XmlNode;
using foundation::XmlParser;

namespace {

// A cursor before the scope (or -1) counts as the scope's start.
int32_t raisedStart(const String& page, const PageScope& scope)
{
    return page.cursor() < scope.start ? scope.start : page.cursor();
}

// Searches pattern from an offset; the found range when there is one.
bool findFrom(String& page, String& pattern, int32_t from, bool caseSensitive, int32_t& start, int32_t& end)
{
    page.setCursor(from, 0);
    page.find(pattern, caseSensitive);
    // The outcome is read from the range alone, so the codes left by the search are cleared
    // whether it succeeded or not.
    page.clearCodes();
    if (page.isRangeEmpty())
        return false;
    start = page.rangeStart();
    end = page.rangeEnd();
    return true;
}

// Reads the next tag from the page's cursor with a scratch tag-scan parser
// and answers its node, -1 when no tag is left. The engine keeps one such
// parser; it is reset once a couple of hundred nodes are in it, so a scan
// never holds a page's tree and one node block serves many tags.
int32_t nextTag(XmlParser& scan, String& page)
{
    const int32_t before = page.cursor() < 0 ? 0 : page.cursor();
    // The reset comes before the parse, so the nodes of the tag just answered last until the next
    // call. Callers must not use an XmlNode reference across two calls.
    if (scan.nodeCount() > 200)
        scan.reset();
    scan.setMode(foundation::XML_MODE_TAG_SCAN);
    // The count before the parse is the index that the next node will get, which is the tag's own
    // node.
    const uint32_t first = scan.nodeCount();
    scan.parse(page);
    page.clearCodes();
    // A parse that adds no node or leaves the cursor in place counts as the end. This keeps the
    // callers' loops from running forever on the same spot.
    if (scan.nodeCount() <= first || page.cursor() <= before)
        return -1;
    return int32_t(first);
}

// Start and end tags both count, so blanking by name removes the closing tag as well as the
// opening one.
bool isTagNamed(XmlNode& tag, const char* name)
{
    return (tag.kind == foundation::XML_ELEMENT || tag.kind == foundation::XML_END_TAG) && tag.text.equalsNoCase(name);
}

int32_t charWidthAt(const String& page)
{
    return page.kind() == foundation::KIND_UTF16 ? 2 : 1;
}

// Takes a byte offset. Anything at or past the page's end, half a UTF-16 unit included, is not
// blank, so a loop that skips blanks stops there.
bool isBlankAt(const String& page, int32_t at)
{
    const uint8_t* d = page.data();
    const int32_t len = int32_t(page.byteLength());
    if (at >= len)
        return false;
    uint32_t c = d[at];
    if (page.kind() == foundation::KIND_UTF16) {
        if (at + 1 >= len)
            return false;
        // The low byte comes first: the bytes 20 00 (hex) give 0x0020, a space.
        c |= uint32_t(d[at + 1]) << 8;
    }
    return String::isBlankChar(c);
}

// Blanks [start, end) of the page, keeping its length.
void blankRange(String& page, int32_t start, int32_t end)
{
    // An empty text of the page's own kind has nothing to put in, so the whole range turns into
    // blanks.
    String blank = asciiLike(page, "");
    page.setRange(start, end);
    page.overwriteRange(blank);
}

} // namespace

// The parser is made on first use and then shared by applyHtmlFilter, extractUrl and findAnchor,
// so one scan must be finished with its nodes before another begins.
XmlParser& ExtractionEngine::tagScanner()
{
    if (!tagScanner_)
        tagScanner_ = std::make_unique<XmlParser>();
    return *tagScanner_;
}

// Undoes any narrowing by gotoScope: range and scope cover the whole page again, counted in bytes.
void ExtractionEngine::gotoTop(String& page, PageScope& scope)
{
    page.clearCodes();
    page.selectAll();
    page.setCursor(0, 0);
    scope = PageScope{0, int32_t(page.byteLength())};
}

// Answers true when the cursor could not be moved and false when it stands behind the marker. Only
// the marker's start must lie before the scope's end: with an end of 100 and a marker at 98 to 105
// the cursor goes to 105, and the next gotoMarker in that scope then fails at once.
bool ExtractionEngine::gotoMarker(String& page, const PageScope& scope, const RunContext& context)
{
    if (!page.isOk())
        return true;
    const int32_t node = context.templateNode;
    String begin;
    if (!parameterText(node, "begin", begin)) {
        recordAt(node, false, EXTRACTION_ERROR_NO_BEGIN);
        return true;
    }
    const int32_t start = raisedStart(page, scope);
    if (start >= scope.end)
        return true;
    // The search moves cursor and range even when it fails, so both are saved first and put back
    // below.
    const StringPosition saved = page.savePosition();
    int32_t s = 0, e = 0;
    if (findFrom(page, begin, start, caseSensitive(node), s, e) && s < scope.end) {
        page.setCursor(e, 0);
        return false;
    }
    page.restorePosition(saved);
    page.clearCodes();
    return true;
}

// Finds the begin marker from the cursor on, then the end marker. The fields of found may be half
// filled on failure and count only when the answer is true; the page's position is then as it was
// before.
bool ExtractionEngine::findMarkerPair(String& page, int32_t node, int32_t limit, MarkerPair& found)
{
    String begin, end;
    if (!parameterText(node, "begin", begin)) {
        recordAt(node, false, EXTRACTION_ERROR_NO_BEGIN);
        return false;
    }
    if (!parameterText(node, "end", end)) {
        recordAt(node, false, EXTRACTION_ERROR_NO_END);
        return false;
    }
    const StringPosition saved = page.savePosition();
    const bool cs = caseSensitive(node);
    const int32_t from = page.cursor() < 0 ? 0 : page.cursor();
    // The end marker is searched from the begin marker's end, so the two never overlap, even when
    // both have the same text. A marker that starts exactly at the limit is still accepted.
    if (findFrom(page, begin, from, cs, found.beginStart, found.beginEnd) && found.beginStart <= limit &&
        findFrom(page, end, found.beginEnd, cs, found.endStart, found.endEnd) && found.endStart <= limit)
        return true;
    page.restorePosition(saved);
    page.clearCodes();
    return false;
}

bool ExtractionEngine::gotoScope(String& page, PageScope& scope, const RunContext& context)
{
    MarkerPair m;
    // The markers are looked for beyond the scope too.
    if (!page.isOk() || !findMarkerPair(page, context.templateNode, INT32_MAX, m))
        return true;
    // The markers themselves stay outside: with begin at 10 to 16 and end at 80 to 87 the new
    // scope is 16 to 80. Markers that touch give an empty scope.
    scope = PageScope{m.beginEnd, m.endStart};
    page.setRange(m.beginEnd, m.endStart);
    page.setCursor(m.beginEnd, 0);
    return false;
}

// Only selects what is to go, markers included, and changes no byte of the page. Begin at 10 to 16
// and end at 80 to 87 select 10 to 87, with the cursor at 10. True means that nothing was
// selected.
bool ExtractionEngine::erase(String& page, const PageScope& scope, const RunContext& context)
{
    MarkerPair m;
    if (!page.isOk() || !findMarkerPair(page, context.templateNode, scope.end, m))
        return true;
    page.setRange(m.beginStart, m.endEnd);
    page.setCursor(m.beginStart, 0);
    return false;
}

// On success answers false, with the range set to the text between the markers and the cursor at
// the start of the end marker, so a following search can match that marker again. The filter edits
// the page itself, while noTagsText is filled from a copy.
bool ExtractionEngine::extract(String& page, const PageScope& scope, const RunContext& context, RequestQueue* queue,
                               UrlRef& base, String& noTagsText)
{
    if (!page.isOk())
        return true;
    const int32_t node = context.templateNode;
    String begin, end;
    const bool hasBegin = parameterText(node, "begin", begin);
    const bool hasEnd = parameterText(node, "end", end);
    // The checks record their errors first and return together below, so one run reports every
    // missing parameter.
    if (!hasBegin)
        recordAt(node, false, EXTRACTION_ERROR_NO_BEGIN);
    if (!hasEnd)
        recordAt(node, false, EXTRACTION_ERROR_NO_END);
    if (page.isEmpty())
        recordAt(node, false, EXTRACTION_ERROR_NO_PAGE);
    if (!hasBegin || !hasEnd || page.isEmpty())
        return true;
    const int32_t length = int32_t(page.byteLength());
    // Scope offsets past the page's end do not fit this page, so they are refused before they are
    // used as limits.
    if (length < scope.start || length < scope.end) {
        recordAt(node, false, EXTRACTION_ERROR_SELECTOR);
        return true;
    }
    const int32_t start = raisedStart(page, scope);
    if (start >= scope.end)
        return true;
    const StringPosition saved = page.savePosition();
    const bool cs = caseSensitive(node);
    int32_t bs = 0, be = 0, es = 0, ee = 0;
    if (!(findFrom(page, begin, start, cs, bs, be) && bs <= scope.end && findFrom(page, end, be, cs, es, ee) &&
          es <= scope.end)) {
        page.restorePosition(saved);
        page.clearCodes();
        return true;
    }

    // The filter options: later words override earlier ones.
    bool pictures = false, noTags = false, tables = true, fonts = true, dropCaps = false;
    String pattern = asciiLike(page, "#.gif");
    String options;
    if (getAttribute(node, "html-filter", options)) {
        options.selectAll();
        const std::vector<uint32_t> chars = charsOf(options);
        // Every other character separates words, so "get-pics, no-font" gives two words.
        auto nameChar = [](uint32_t c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '_' || c == '.' || c == ':' || c >= 0x80;
        };
        for (size_t i = 0; i < chars.size();) {
            if (!nameChar(chars[i])) {
                ++i;
                continue;
            }
            size_t wordEnd = i;
            while (wordEnd < chars.size() && nameChar(chars[wordEnd]))
                ++wordEnd;
            // A true tables or fonts means that those tags are blanked, which is why the keep
            // words set false. With "keep-tables no-tables" the tables are blanked. Unknown words
            // are passed over.
            if (sameNoCase(chars, i, wordEnd, "get-pics"))
                pictures = true;
            else if (sameNoCase(chars, i, wordEnd, "no-tags"))
                noTags = true;
            else if (sameNoCase(chars, i, wordEnd, "keep-tables"))
                tables = false;
            else if (sameNoCase(chars, i, wordEnd, "no-tables"))
                tables = true;
            else if (sameNoCase(chars, i, wordEnd, "keep-font"))
                fonts = false;
            else if (sameNoCase(chars, i, wordEnd, "no-font"))
                fonts = true;
            else if (sameNoCase(chars, i, wordEnd, "lettrine")) {
                dropCaps = true;
                // Set again so that a second lettrine without parentheses does not inherit the
                // pattern of the first.
                pattern = asciiLike(page, "#.gif");
                size_t at = wordEnd;
                while (at < chars.size() && String::isBlankChar(chars[at]))
                    ++at;
                // "lettrine (cap#.gif)" gives the pattern "cap#.gif". The word end moves behind
                // the closing parenthesis, or the pattern would be read as further options;
                // without a closing one the pattern takes the rest of the text.
                if (at < chars.size() && chars[at] == '(') {
                    size_t close = at + 1;
                    while (close < chars.size() && chars[close] != ')')
                        ++close;
                    pattern = textOf(page, chars, at + 1, close);
                    wordEnd = close < chars.size() ? close + 1 : close;
                }
            }
            i = wordEnd;
        }
    }
    // The filter takes its limits from this range, so it must be set before the call.
    page.setRange(be, es);
    page.setCursor(es, 0);
    // Pictures are requested only where output is not suppressed (a queue).
    pictures = pictures && queue;
    if (pictures || tables || fonts || dropCaps) {
        applyHtmlFilter(pictures, tables, fonts, dropCaps, page, context, queue, base, pattern);
        // The filter moves the cursor from tag to tag; it goes back to the end marker.
        page.setCursor(es, 0);
    }
    noTagsText.clear();
    if (noTags) {
        // The copy is taken after the filter, so letters written in place of lettrine pictures are
        // part of the text. The page keeps its remaining tags.
        foundation::MarkedString range;
        range.assignFrom(page);
        range.selectAll();
        stripTags(range, noTagsText);
        if (noTagsText.isEmpty())
            noTagsText.clear();
    }
    return false;
}

// Walks the tags inside the page's current range and edits them in place. Because no edit changes
// the length, the range limits and the saved cursor stay right throughout. Each tag takes one
// branch at most, and with pictures on an image is queued and not tried as a drop cap.
void ExtractionEngine::applyHtmlFilter(bool pictures, bool tables, bool fonts, bool dropCaps, String& page,
                                       const RunContext& context, RequestQueue* queue, UrlRef& base, String& pattern)
{
    const int32_t rangeStart = page.rangeStart(), rangeEnd = page.rangeEnd();
    XmlParser& scan = tagScanner();
    page.setCursor(rangeStart, 0);
    for (int32_t at; page.cursor() < rangeEnd && (at = nextTag(scan, page)) >= 0;) {
        const int32_t behind = page.cursor();
        XmlNode& tag = scan.node(at);
        const int32_t tagStart = tag.sourceStart;
        // When the parser gives no end behind the tag's start, the cursor after the parse serves
        // as the end.
        const int32_t tagEnd = tag.sourceEnd > tagStart ? tag.sourceEnd : behind;
        // A tag that is not wholly inside ends the walk: in a range of 100 to 200, a tag at 195 to
        // 210 is left untouched.
        if (tagStart < rangeStart || tagEnd > rangeEnd)
            break;
        const bool isImage = tag.kind == foundation::XML_ELEMENT && tag.text.equalsNoCase("img");
        if (pictures && isImage) {
            for (uint32_t i = 0; i < tag.children.count(); ++i) {
                XmlNode& a = scan.node(*tag.children.get(i));
                if (a.kind != foundation::XML_ATTRIBUTE || !a.name().equalsNoCase("src") || a.sourceStart < rangeStart ||
                    a.sourceEnd > rangeEnd)
                    continue;
                String value;
                value.assignFrom(a.text);
                value.resetCursor();
                value.selectAll();
                value.scanToBlank();
                value.keepSelection();
                value.clearCodes();
                if (value.isEmpty())
                    continue;
                // The page's src gets the same file name that queuePicture is given below, so the
                // page and the stored picture agree. The full address lives on only in value,
                // which is resolved against the base.
                String name = fileNamePart(value);
                page.setRange(a.sourceStart, a.sourceEnd);
                page.overwriteRange(name);
                UrlRef ref;
                ref.base.assignFrom(base.base);
                ref.reference.assignFrom(value);
                String absolute;
                if (!UrlRef::resolve(ref, absolute, false) || !isAllowedAddress(absolute, localFiles_)) {
                    recordAt(context.templateNode, false, EXTRACTION_ERROR_URL);
                    // A refused address ends the whole filter, so later tags stay as they are. The
                    // range had been narrowed to the attribute and must be widened again, as
                    // extract goes on to read it.
                    page.setRange(rangeStart, rangeEnd);
                    return;
                }
                queuePicture(queue, context.slot, context.document, absolute, name);
            }
        } else if ((tables && (isTagNamed(tag, "table") || isTagNamed(tag, "tr") || isTagNamed(tag, "td"))) ||
                   (fonts && isTagNamed(tag, "font"))) {
            // Only the tag goes; the text between an opening and a closing tag stays.
            blankRange(page, tagStart, tagEnd);
        } else if (dropCaps && isImage && !pattern.isEmpty()) {
            for (uint32_t i = 0; i < tag.children.count(); ++i) {
                XmlNode& a = scan.node(*tag.children.get(i));
                if (a.kind != foundation::XML_ATTRIBUTE || !a.name().equalsNoCase("src") || a.sourceStart < rangeStart ||
                    a.sourceEnd > rangeEnd || a.text.isEmpty())
                    continue;
                a.text.resetCursor();
                a.text.selectAll();
                pattern.selectAll();
                // The match gives the character that the picture stands for, or 0 when the address
                // does not fit the pattern.
                uint32_t letter = a.text.matchWildcard(pattern, true);
                if (letter == 0)
                    continue;
                // Makes a to z capital: 'a' is 97 and becomes 65, 'A'. Other characters stay.
                if (letter >= 'a' && letter <= 'z')
                    letter -= 32;
                const int32_t width = charWidthAt(page);
                // Blanks behind the picture are taken in as well, so that the letter joins its
                // word. With a tag at 40 to 60 and two blanks in a one-byte page, end becomes 62,
                // the letter goes to 61 and the word goes on at 62.
                int32_t end = tagEnd;
                while (isBlankAt(page, end) && end < rangeEnd)
                    end += width;
                // Blanking comes first, since it would wipe out a letter already written.
                blankRange(page, tagStart, end);
                uint8_t* d = page.data();
                if (width == 2) {
                    d[end - 2] = uint8_t(letter);
                    d[end - 1] = uint8_t(letter >> 8);
                } else {
                    d[end - 1] = uint8_t(letter);
                }
                break;
            }
        }
        // The edits may have moved the cursor; the walk goes on right behind this tag.
        page.setCursor(behind, 0);
    }
    page.setRange(rangeStart, rangeEnd);
}

// The template node's requestIndex holds the place of its last address in lastUrls_, -1 for none
// yet. With create the first node gets 0, the next 1. False means no usable slot, and an index
// outside the list is also recorded as an error.
bool ExtractionEngine::lastUrlSlot(int32_t node, bool create, int32_t& slot)
{
    slot = this->node(node).requestIndex;
    if (slot == -1 && create) {
        lastUrls_.emplace_back();
        slot = int32_t(lastUrls_.size() - 1);
        this->node(node).requestIndex = slot;
    }
    if (slot != -1 && (slot < 0 || uint32_t(slot) >= lastUrls_.size())) {
        recordAt(node, false, EXTRACTION_ERROR_UNKNOWN);
        return false;
    }
    return slot != -1;
}

// Answers false with url filled and the cursor behind the tag, so repeated calls step from link to
// link; true means no further link. Without tag and attr parameters it looks for the href of a
// tags.
bool ExtractionEngine::extractUrl(String& page, const PageScope& scope, const RunContext& context, String& url)
{
    const int32_t node = context.templateNode;
    const int32_t start = raisedStart(page, scope);
    if (start >= scope.end)
        return true;
    const bool cs = caseSensitive(node);
    String modeValue;
    // Skipping repeats is the default; only the mode "standard" turns it off.
    const bool unique = !(getAttribute(node, "mode", modeValue) && modeValue.equalsNoCase("standard"));
    String filter, tagName, attrName;
    const bool hasFilter = cutMarker(*this, node, "filter", filter) && !filter.isEmpty();
    const bool hasTag = cutMarker(*this, node, "tag", tagName);
    const bool hasAttr = cutMarker(*this, node, "attr", attrName);
    // A tag without an attribute asks for the text inside the element: tag "guid" takes x from
    // <guid>x</guid>.
    const bool textMode = hasTag && !hasAttr;
    if (tagName.isEmpty())
        tagName = asciiLike(page, "a");
    if (attrName.isEmpty())
        attrName = asciiLike(page, "href");
    tagName.selectAll();
    attrName.selectAll();
    const std::vector<uint32_t> tagChars = charsOf(tagName), attrChars = charsOf(attrName);
    auto named = [](XmlNode& n, const std::vector<uint32_t>& wanted) {
        n.text.selectAll();
        return sameNoCase(charsOf(n.text), wanted);
    };
    auto attributeNamed = [](XmlNode& n, const std::vector<uint32_t>& wanted) {
        n.name().selectAll();
        return sameNoCase(charsOf(n.name()), wanted);
    };

    const StringPosition saved = page.savePosition();
    page.setCursor(start, 0);
    XmlParser& scan = tagScanner();
    for (int32_t at; (at = nextTag(scan, page)) >= 0;) {
        const int32_t behind = page.cursor();
        // A tag must end before the scope's end: with an end of 500, a tag that ends at 500 stops
        // the walk.
        if (behind >= scope.end)
            break;
        XmlNode& tag = scan.node(at);
        if (tag.kind != foundation::XML_ELEMENT || !named(tag, tagChars))
            continue;
        String candidate;
        if (textMode) {
            // The very next tag must be the matching end tag, so an element with other tags inside
            // is skipped. This call may reset the parser, so the opening tag's node is not used
            // after it.
            const int32_t endTag = nextTag(scan, page);
            const bool closes = endTag >= 0 && scan.node(endTag).kind == foundation::XML_END_TAG &&
                                named(scan.node(endTag), tagChars);
            const int32_t textEnd = closes ? scan.node(endTag).sourceStart : -1;
            // Goes back behind the opening tag, so that the walk also looks at the tag just read
            // ahead.
            page.setCursor(behind, 0);
            if (!closes || textEnd < behind)
                continue;
            page.setRange(behind, textEnd);
            candidate.assignFrom(page);
            candidate.resetCursor();
            candidate.selectAll();
            candidate.trim();
            candidate.keepSelection();
            candidate.clearCodes();
        } else {
            bool found = false;
            for (uint32_t i = 0; i < tag.children.count() && !found; ++i) {
                XmlNode& a = scan.node(*tag.children.get(i));
                if (a.kind == foundation::XML_ATTRIBUTE && attributeNamed(a, attrChars)) {
                    candidate.assignFrom(a.text);
                    found = true;
                }
            }
            if (!found)
                continue;
        }
        if (hasFilter) {
            candidate.resetCursor();
            candidate.selectAll();
            candidate.find(filter, cs);
            const bool contains = !candidate.isRangeEmpty();
            candidate.clearCodes();
            if (!contains)
                continue;
        }
        // A script call with a quoted address gives the address.
        candidate.selectAll();
        const std::vector<uint32_t> chars = charsOf(candidate);
        size_t first = 0;
        while (first < chars.size() && String::isBlankChar(chars[first]))
            ++first;
        // The first quote of either kind opens and only the same kind closes: open('news.html')
        // gives news.html. With no closing quote the rest of the text is taken.
        size_t quote = first;
        while (quote < chars.size() && chars[quote] != '\'' && chars[quote] != '"')
            ++quote;
        if (quote < chars.size()) {
            size_t close = quote + 1;
            while (close < chars.size() && chars[close] != chars[quote])
                ++close;
            candidate = textOf(candidate, chars, quote + 1, close);
        }
        if (candidate.isEmpty())
            continue;
        if (unique) {
            int32_t slot = -1;
            // Must be read before lastUrlSlot, which creates a missing slot and so hides that
            // there was none.
            const bool hadSlot = this->node(node).requestIndex != -1;
            if (!lastUrlSlot(node, true, slot)) {
                page.restorePosition(saved);
                page.clearCodes();
                return true;
            }
            String& last = lastUrls_[size_t(slot)];
            // Only the address given last is compared: the links A, A, B, A give A, B, A. The slot
            // outlives the call, so this also works from one call to the next.
            if (hadSlot && !last.isEmpty()) {
                last.selectAll();
                candidate.selectAll();
                if (candidate.equals(last, false, false))
                    continue;
            }
            last.assignFrom(candidate);
        }
        candidate.selectAll();
        url.assignFrom(candidate);
        // The range goes back to what it was before the call, but the cursor does not, or the next
        // call would find the same link.
        page.setRange(saved.rangeStart, saved.rangeEnd);
        page.setCursor(behind, 0);
        page.clearCodes();
        return false;
    }
    page.restorePosition(saved);
    page.clearCodes();
    // The walk is at its end, so the remembered address is cleared and a new walk may begin with
    // that same link. No slot is made just for this.
    if (unique) {
        int32_t slot = -1;
        if (lastUrlSlot(node, false, slot))
            lastUrls_[size_t(slot)].clear();
    }
    return true;
}

// Leaves the cursor behind the first a tag whose name attribute equals the anchor, letter case
// aside. The whole page is searched from its start, whatever the scope, and an empty anchor
// changes nothing.
void ExtractionEngine::findAnchor(String& page, const String& anchor)
{
    if (anchor.isEmpty())
        return;
    String wanted;
    wanted.assignFrom(anchor);
    wanted.selectAll();
    const std::vector<uint32_t> target = charsOf(wanted);
    page.setCursor(0, 0);
    XmlParser& scan = tagScanner();
    for (int32_t at; (at = nextTag(scan, page)) >= 0;) {
        XmlNode& tag = scan.node(at);
        if (tag.kind != foundation::XML_ELEMENT || !tag.text.equalsNoCase("a"))
            continue;
        for (uint32_t i = 0; i < tag.children.count(); ++i) {
            XmlNode& a = scan.node(*tag.children.get(i));
            if (a.kind != foundation::XML_ATTRIBUTE || !a.name().equalsNoCase("name"))
                continue;
            a.text.selectAll();
            if (sameNoCase(charsOf(a.text), target))
                return;
        }
    }
    // A missing anchor is only a warning, and the page is then used from its start.
    setWarning(EXTRACTION_WARNING_NO_ANCHOR);
    page.setCursor(0, 0);
}

} // namespace feedloom
