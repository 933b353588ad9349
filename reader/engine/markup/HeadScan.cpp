// The content-kind probe and the head scan, both driven by a MarkupParser
// from text position 0.
#include "reader/engine/markup/HeadScan.h"

#include "reader/engine/markup/AttributeValue.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/TagTable.h"

#include <cstring>

namespace engine {

namespace {

// Windows language ids of the two-letter codes the head may give.
struct LanguageCode {
    char code[3];
    uint16_t id;
};
constexpr LanguageCode LANGUAGES[] = {{"en", 9}, {"fr", 12}, {"de", 7}, {"es", 10}};

// The results outlive the parser, so they own their bytes instead of viewing
// the document's blocks.
foundation::ByteString owned(const foundation::ByteString& s)
{
    foundation::ByteString t;
    if (s.length())
        t.appendBytes(s.data(), s.length());
    return t;
}

foundation::ByteString trimmed(const foundation::ByteString& s)
{
    foundation::ByteString t = s;
    t.trim(true, true);
    return owned(t);
}

foundation::ByteString fromText(const char* text)
{
    foundation::ByteString s;
    s.appendBytes(text, uint32_t(std::strlen(text)));
    return s;
}

} // namespace

int32_t probeContentKind(DocumentSource& document)
{
    MarkupParser parser;
    parser.attach(&document, 0);
    parser.seek(0, false);
    for (;;) {
        int kind = parser.nextToken();
        if (kind == TOKEN_BLANK || kind == TOKEN_NOTHING) {
            parser.releaseToken();
            continue;
        }
        if (kind == TOKEN_TAG) {
            uint8_t isEnd = 0, selfClosing = 0;
            return parser.currentTag(isEnd, selfClosing) == TAG_HTML && !isEnd ? CONTENT_MARKUP : CONTENT_PLAIN_TEXT;
        }
        return CONTENT_PLAIN_TEXT;
    }
}

// Whether the raw text right before the current token ends a tag. Inside
// dc:Title, which holds text only, the parser drops every other tag (a step
// without a token), so a token after such a step that follows a '>' follows
// a dropped tag: the head (and the title) ended there, e.g. at a BODY that
// was never let through. Unknown tags and comments, which the parser passes
// over within a step, do not end it.
bool followsDroppedTag(DocumentSource& document, MarkupParser& parser)
{
    uint32_t at = 0;
    if (!parser.tokenPosition(at) || at == 0)
        return false;
    TextBlock block;
    if (!document.readBlock(at - 1, block, 0))
        return false;
    const uint32_t i = at - 1 - block.start;
    const bool tagEnd = block.start <= at - 1 && i < block.length && block.bytes[i] == '>';
    document.releaseBlock(block.key);
    return tagEnd;
}

void scanHead(DocumentSource& document, uint32_t headerVersion, HeadScanResult& out)
{
    MarkupParser parser;
    parser.attach(&document, 0);
    parser.seek(0, false);
    bool inGuide = false, inTitle = false, inLanguage = false;
    bool afterDrop = false;
    for (;;) {
        parser.releaseToken();
        int kind = parser.nextToken();
        if (kind == TOKEN_END)
            return;
        if (inTitle && afterDrop && (kind == TOKEN_TEXT || kind == TOKEN_BLANK) && followsDroppedTag(document, parser))
            inTitle = false;
        afterDrop = kind == TOKEN_NOTHING;
        if (kind == TOKEN_TEXT) {
            const foundation::ByteString& text = parser.tokenText();
            if (inTitle) {
                out.title.appendBytes(text.data(), text.length());
            } else if (inLanguage && headerVersion < 3 && text.length() >= 2) {
                for (const auto& l : LANGUAGES)
                    if (text.data()[0] == uint8_t(l.code[0]) && text.data()[1] == uint8_t(l.code[1]))
                        out.languageId = l.id;
            }
            continue;
        }
        if (kind == TOKEN_BLANK) {
            if (inTitle)
                out.title.appendBytes(" ", 1);
            continue;
        }
        if (kind != TOKEN_TAG)
            continue;
        uint8_t isEnd = 0, selfClosing = 0;
        uint16_t id = parser.currentTag(isEnd, selfClosing);
        if (id == TAG_BODY || (id == TAG_HEAD && isEnd))
            return;
        switch (id) {
        case TAG_GUIDE:
            inGuide = !isEnd;
            break;
        case TAG_DC_TITLE:
            inTitle = !isEnd && !selfClosing;
            if (inTitle)
                out.titleSeen = true;
            break;
        case TAG_DC_LANGUAGE:
            inLanguage = !isEnd && !selfClosing;
            break;
        case TAG_REFERENCE: {
            if (isEnd || !inGuide)
                break;
            MetadataItem item;
            item.kind = METADATA_GUIDE;
            foundation::ByteString s;
            parser.attributeText(ATTR_TYPE, s);
            item.name = trimmed(s);
            parser.attributeText(TAG_TITLE, s);
            item.value = trimmed(s);
            int32_t filepos = -1;
            if (parser.attributeValue(ATTR_FILEPOS, filepos) && filepos != -1) {
                item.position = filepos;
            } else {
                parser.attributeText(ATTR_HREF, s);
                foundation::ByteString href = trimmed(s);
                if (href.length() > 0) {
                    item.position = METADATA_TARGET_LINK;
                    item.target = href;
                } else if (parser.attributeText(ATTR_ONCLICK, s)) {
                    item.position = METADATA_TARGET_SCRIPT;
                    item.target = trimmed(s);
                } else {
                    break;
                }
            }
            out.guide.push_back(item);
            break;
        }
        case TAG_METADATA: {
            if (isEnd)
                break;
            foundation::ByteString href;
            int32_t filepos = 0;
            if (parser.attributeText(ATTR_HREF, href) && parser.attributeValue(ATTR_FILEPOS, filepos)) {
                MetadataItem item;
                item.kind = METADATA_GUIDE;
                item.name = fromText("eBook Info");
                item.value = item.name;
                item.position = filepos;
                out.guide.push_back(item);
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace engine
