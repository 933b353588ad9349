// Parsing files: each is loaded whole, a scratch parser reads its encoding
// declaration, and the text is parsed into this parser's one tree.
#include "foundation/xml/XmlParser.h"

namespace foundation {

int32_t XmlParser::parseFile(const String& path)
{
    Storage<String> paths;
    paths.append(path);
    return parseFiles(paths, mode_);
}

int32_t XmlParser::parseFiles(const Storage<String>& paths, int32_t mode)
{
    int32_t firstPage = -1;
    bool first = true;
    for (uint32_t i = 0; i < paths.count(); ++i) {
        const String* path = paths.get(i);
        String text;
        if (!path || !text.loadFile(*path)) {
            // The loader registered the file's name (in a program with an
            // error log), so the line can name it.
            int32_t context = text.contextId();
            if (context < 0 && path)
                context = path->contextId();
            setError(XML_ERROR_LOAD, -1, context);
            continue;
        }
        {
            XmlParser probe;
            if (!first)
                probe.setQuiet();
            probe.setMode(XML_MODE_ENCODING_PROBE);
            probe.parse(text);
        }
        if (text.kind() != KIND_UTF16 && text.codePage() == CODE_PAGE_NONE)
            text.setAnsiEncoding();
        text.resetCursor();
        text.selectAll();
        if (first)
            firstPage = text.codePage();
        first = false;
        mode_ = mode;
        parse(text);
    }
    return firstPage;
}

} // namespace foundation
