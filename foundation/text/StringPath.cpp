// Path selection on a String. Separators are '/' and '\'; roots are the
// native "/", a drive "X:\" and a share "\\server\share". Joining keeps the
// separator the base path already uses.
#include "foundation/text/String.h"

namespace foundation {

namespace {

bool isSeparator(uint32_t c)
{
    return c == '/' || c == '\\';
}

} // namespace

// Walks forward a character at a time, because the width of a character is known only from its
// start; a trail byte that happens to equal a backslash is stepped over, not matched. With no
// match the result is -1 and width is 0.
int32_t String::lastOf(int32_t from, uint32_t a, uint32_t b, int32_t& width) const
{
    int32_t found = -1;
    width = 0;
    const int32_t len = static_cast<int32_t>(length_);
    for (int32_t p = from < 0 ? 0 : from; p < len;) {
        int32_t w;
        uint32_t c = charAt(p, w);
        if (c == a || c == b) {
            found = p;
            width = w;
        }
        p += w;
    }
    return found;
}

uint32_t String::firstSeparator() const
{
    const int32_t len = static_cast<int32_t>(length_);
    for (int32_t p = 0; p < len;) {
        int32_t w;
        uint32_t c = charAt(p, w);
        if (isSeparator(c))
            return c;
        p += w;
    }
    return '/';
}

// For \\server\share\dir the third backslash is at 8 and the fourth at 14, so 0 to 14 is selected,
// without that last backslash. C:\dir gives 0 to 3 and /usr gives 0 to 1. \\server alone has no
// share and falls through to resetCursor.
void String::selectRoot()
{
    const int32_t len = static_cast<int32_t>(length_);
    int32_t w0 = 1, w1 = 1, w2 = 1;
    uint32_t c0 = charAt(0, w0);
    uint32_t c1 = len > w0 ? charAt(w0, w1) : 0;
    uint32_t c2 = len > w0 + w1 ? charAt(w0 + w1, w2) : 0;
    if (len > w0 && c0 == '\\' && c1 == '\\') {
        // \\server\share: up to the fourth backslash, or all of a text that
        // ends after a non-empty share name.
        int32_t backslashes = 2, partStart = w0 + w1, p = partStart;
        bool emptyPart = false;
        while (p < len) {
            int32_t w;
            uint32_t c = charAt(p, w);
            if (c == '\\') {
                // A backslash right where a part should begin means an empty server or share name,
                // as in \\server\\x; such a text has no root.
                if (p == partStart)
                    emptyPart = true;
                if (++backslashes == 4)
                    break;
                partStart = p + w;
            }
            p += w;
        }
        if (!emptyPart && backslashes == 4) {
            rangeStart_ = 0;
            rangeEnd_ = p;
            return;
        }
        if (!emptyPart && backslashes == 3 && partStart < len) {
            selectAll();
            return;
        }
    } else if (len >= w0 + w1 + w2 && c1 == ':' && isSeparator(c2)) {
        rangeStart_ = 0;
        rangeEnd_ = w0 + w1 + w2;
        return;
    } else if (len > 0 && c0 == '/') {
        rangeStart_ = 0;
        rangeEnd_ = w0;
        return;
    }
    resetCursor();
}

// When no separator follows the cursor, the range stays as the caller left it, and tail then works
// from the end of that range. For a/b/c from the start, with tail, pastSeparator selects c, and
// without it /c.
void String::selectAroundLastSeparator(uint32_t sepA, uint32_t sepB, bool tail, bool pastSeparator)
{
    int32_t width;
    int32_t found = lastOf(cursor_, sepA, sepB, width);
    if (found >= 0) {
        rangeStart_ = 0;
        rangeEnd_ = pastSeparator ? found + width : found;
    }
    if (tail) {
        int32_t start, end;
        clampedRange(start, end);
        rangeStart_ = end;
        rangeEnd_ = static_cast<int32_t>(length_);
    }
    clearWarning();
}

void String::selectFileTitle(bool wholeText, bool keepExtension)
{
    int32_t start = 0, width;
    if (!wholeText) {
        int32_t sep = lastOf(0, '/', '\\', width);
        if (sep >= 0)
            start = sep + width;
    }
    int32_t end = static_cast<int32_t>(length_);
    if (!keepExtension) {
        // The search starts at the name, so a dot in a directory is not taken for the extension:
        // dir.d/name.tar.gz gives name.tar. A name that begins with its only dot gives an empty
        // title.
        int32_t dot = lastOf(start, '.', '.', width);
        if (dot >= 0)
            end = dot;
    }
    rangeStart_ = start;
    rangeEnd_ = end;
}

void String::selectDirectory(bool withSeparator)
{
    resetCursor();
    int32_t width;
    int32_t sep = lastOf(0, '/', '\\', width);
    if (sep >= 0)
        rangeEnd_ = withSeparator ? sep + width : sep;
}

void String::selectExtension(bool withDot)
{
    resetCursor();
    int32_t width;
    int32_t sep = lastOf(0, '/', '\\', width);
    int32_t nameStart = sep >= 0 ? sep + width : 0;
    int32_t dot = lastOf(nameStart, '.', '.', width);
    rangeEnd_ = static_cast<int32_t>(length_);
    // Without a dot in the name the selection is empty and sits at the end of the text.
    rangeStart_ = dot < 0 ? rangeEnd_ : (withDot ? dot : dot + width);
}

void String::selectWithoutTrailingBackslash()
{
    selectAll();
    cursor_ = -1;
    int32_t width;
    int32_t last = -1;
    const int32_t len = static_cast<int32_t>(length_);
    // The start of the last character can only be found by walking from the front; charAt sets
    // width before the loop adds it.
    for (int32_t p = 0; p < len; p += width) {
        last = p;
        charAt(p, width);
    }
    int32_t w;
    if (last >= 0 && isSeparator(charAt(last, w)))
        rangeEnd_ = last;
}

void String::appendRelativePath(const String& relative, bool thisIsFilePath)
{
    // Read before the base is cut, since the cut can remove the only separator: dir/ becomes dir.
    const uint32_t separator = firstSeparator();
    if (thisIsFilePath)
        selectDirectory(false);
    else
        selectWithoutTrailingBackslash();
    // From here each step shortens the text itself. Joining ..\x to C:\a\b leaves C:\a, then gives
    // C:\a\x; if C:\a\b is a file path, the file name goes first and the result is C:\x.
    keepSelection();
    String rest(relative);
    while (rest.startsWithNoCase("..")) {
        // "..\" (or "../") climbs one level of this path.
        if (rest.kind() == KIND_UNSET)
            break;
        rest.selectChars(3, INT32_MAX);
        rest.keepSelection();
        selectDirectory(false);
        keepSelection();
    }
    appendChar(separator);
    append(rest);
    selectAll();
}

} // namespace foundation
