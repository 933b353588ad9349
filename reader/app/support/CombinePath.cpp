#include "reader/app/support/CombinePath.h"
#include "foundation/text/CharTables.h"

#include "reader/app/support/AnsiBytes.h"

#include <cctype>
#include <vector>

namespace reader {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// "x:" with two or more letters before the colon; "C:" is a drive.
bool hasScheme(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (std::isalnum(uint8_t(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        ++i;
    return i >= 2 && i < s.size() && s[i] == ':' && std::isalpha(uint8_t(s[0]));
}

bool isAbsolute(const std::string& s)
{
    if (!s.empty() && isSeparator(s[0]))
        return true;
    // One letter and a colon are enough, so "C:a.htm" counts as absolute even without a separator.
    return s.size() >= 2 && std::isalpha(uint8_t(s[0])) && s[1] == ':';
}

// The folder part keeps its root; "." and ".." of the rest are resolved.
std::string resolveDots(const std::string& path, char sep)
{
    // Length of the part that ".." cannot remove: 3 for "C:\a", 1 for "/a", 0 for "a/b".
    size_t rootEnd = 0;
    if (path.size() >= 2 && std::isalpha(uint8_t(path[0])) && path[1] == ':')
        rootEnd = 2;
    while (rootEnd < path.size() && isSeparator(path[rootEnd]))
        ++rootEnd;
    std::vector<std::string> parts;
    std::string part;
    bool trailing = false;
    // Runs one step past the end so that the last part is handled like the others.
    for (size_t i = rootEnd; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i])) {
            trailing = i < path.size();
            if (part == "..") {
                // A ".." with nothing left to remove is dropped below a root but kept without one:
                // "/../x" becomes "/x", while "../x" stays.
                if (!parts.empty() && parts.back() != "..")
                    parts.pop_back();
                else if (rootEnd == 0)
                    parts.push_back(part);
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part.push_back(path[i]);
            trailing = false;
        }
    }
    std::string out = path.substr(0, rootEnd);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.push_back(sep);
        out += parts[i];
    }
    if (trailing && !parts.empty())
        out.push_back(sep);
    return out;
}

std::string percentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = -1, lo = -1;
        if (s[i] == '%' && i + 2 < s.size()) {
            hi = foundation::hexDigitValue(s[i + 1]);
            lo = foundation::hexDigitValue(s[i + 2]);
        }
        // A '%' without two hex digits after it is kept as it stands, so "100%" is unchanged and
        // "a%20b" becomes "a b".
        if (hi >= 0 && lo >= 0) {
            out.push_back(char(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The prefix must be given in lower case, since only the characters of s are lowered.
bool startsWithNoCase(const std::string& s, size_t at, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
        if (at + i >= s.size() || std::tolower(uint8_t(s[at + i])) != prefix[i])
            return false;
    return true;
}

} // namespace

std::string combinePath(const std::string& base, const std::string& relative)
{
    std::string joined;
    // Such a link is taken without the base, and its dots are not resolved.
    if (hasScheme(relative) || isAbsolute(relative) || base.empty()) {
        joined = relative;
    } else {
        size_t cut = base.size();
        // Drops the base's file name and keeps its last separator: "docs/a.htm" with "../b.htm"
        // joins to "docs/../b.htm" and resolves to "b.htm".
        while (cut > 0 && !isSeparator(base[cut - 1]))
            --cut;
        char sep = '/';
        for (char c : base)
            if (isSeparator(c)) {
                // The base's first separator sets the style, so "img/b.gif" under a base with
                // backslashes comes out with backslashes too.
                sep = c;
                break;
            }
        joined = resolveDots(base.substr(0, cut) + relative, sep);
    }
    std::string text = percentDecode(joined);
    const size_t hash = text.find('#');
    if (hash != std::string::npos)
        text.resize(hash);
    std::string unescaped;
    for (size_t i = 0; i < text.size(); ++i) {
        unescaped.push_back(text[i]);
        // The '&' is already copied, so skipping 4 more characters drops "amp;". The result is not
        // scanned again: "&amp;amp;" becomes "&amp;".
        if (text[i] == '&' && startsWithNoCase(text, i, "&amp;"))
            i += 4;
    }
    if (startsWithNoCase(unescaped, 0, "file://"))
        unescaped.erase(0, 7);
    return unescaped;
}

bool combinePath(const foundation::String& base, const foundation::String& relative, foundation::String& out)
{
    const std::string joined = combinePath(ansiBytes(base), ansiBytes(relative));
    out = ansiString(joined);
    // out is assigned even when the result is empty, as for "#top" with an empty base.
    return !joined.empty();
}

} // namespace reader
