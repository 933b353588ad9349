// Copy numbers, word splitting and starting a command text. The text rules
// work on the String's own units (bytes, or 16-bit units for UTF-16), since
// brackets, digits, quotes and blanks are the same in every page.
#include "foundation/shell/ShellHelpers.h"

#include "platform/system/Process.h"

#include <vector>

namespace foundation {

namespace {

using Units = std::vector<uint32_t>;

// UTF-16 bytes are paired low byte first, and an odd last byte is dropped. In other kinds each
// byte is one unit, and a String without data gives no units.
Units unitsOf(const String& s)
{
    Units u;
    const uint8_t* d = s.data();
    uint32_t n = s.byteLength();
    if (!d)
        return u;
    if (s.kind() == KIND_UTF16) {
        for (uint32_t i = 0; i + 1 < n; i += 2)
            u.push_back(uint32_t(d[i]) | (uint32_t(d[i + 1]) << 8));
    } else {
        u.assign(d, d + n);
    }
    return u;
}

// Takes kind and code page from like, so a piece cut out of a text keeps that text's encoding.
String stringOf(const Units& u, const String& like)
{
    std::vector<uint8_t> bytes;
    for (uint32_t c : u) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        if (like.kind() == KIND_UTF16)
            bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    String s;
    s.assignRaw(bytes.data(), static_cast<uint32_t>(bytes.size()), like.kind(), like.codePage());
    return s;
}

bool isBlank(uint32_t c)
{
    return String::isBlankChar(c);
}

} // namespace

// Traced on "Title [2].prc" (13 units): the extension starts at 9 and is 4 long, the bracket opens
// at 6 and closes at 8. Since 8 + 1 + 4 is 13, the number stands right before the extension; the
// name is trimmed to "Title" and ".prc" added.
void stripCopyNumber(String& path)
{
    Units u = unitsOf(path);
    size_t nameStart = 0;
    // Finding the start of the name first keeps a dot in a folder name from being taken for the
    // extension.
    for (size_t i = 0; i < u.size(); ++i)
        if (u[i] == '/' || u[i] == '\\')
            nameStart = i + 1;
    size_t extStart = u.size();
    // The last dot wins. Without one extStart stays at the end, the extension is empty and the
    // bracket must close the path.
    for (size_t i = nameStart; i < u.size(); ++i)
        if (u[i] == '.')
            extStart = i;
    const size_t extLen = u.size() - extStart;
    for (size_t open = 0; open < u.size(); ++open) {
        if (u[open] != '[')
            continue;
        size_t j = open + 1;
        while (j < u.size() && u[j] >= '0' && u[j] <= '9')
            ++j;
        // At least one digit is needed, so "[]" is no copy number; neither is "[2a]".
        if (j == open + 1 || j >= u.size() || u[j] != ']')
            continue;
        // exactly the extension after the bracket
        if (j + 1 + extLen != u.size() || (extLen > 0 && j + 1 != extStart))
            continue;
        size_t a = 0, b = open;
        while (a < b && isBlank(u[a]))
            ++a;
        while (b > a && isBlank(u[b - 1]))
            --b;
        Units out(u.begin() + static_cast<std::ptrdiff_t>(a), u.begin() + static_cast<std::ptrdiff_t>(b));
        out.insert(out.end(), u.begin() + static_cast<std::ptrdiff_t>(extStart), u.end());
        path = stringOf(out, path);
        return;
    }
}

bool splitWords(String& text, Storage<String>& words)
{
    Units u = unitsOf(text);
    size_t i = 0;
    for (;;) {
        while (i < u.size() && isBlank(u[i]))
            ++i;
        if (i >= u.size())
            break;
        Units word;
        if (u[i] == '"' || u[i] == '\'') {
            uint32_t quote = u[i];
            size_t j = i + 1;
            bool closed = false;
            while (j < u.size()) {
                // The backslash stays in the word together with the unit it protects. As the last
                // unit of the text it protects nothing and is taken as an ordinary one.
                if (u[j] == '\\' && j + 1 < u.size()) {
                    word.push_back(u[j]);
                    word.push_back(u[j + 1]);
                    j += 2;
                    continue;
                }
                if (u[j] == quote) {
                    closed = true;
                    break;
                }
                word.push_back(u[j++]);
            }
            // Words appended before the unclosed quote stay in the list; the one being gathered is
            // dropped.
            if (!closed)
                break; // neither rule gives a word here
            // No blank is needed behind a closing quote: "a"b gives the two words a and b.
            i = j + 1;
        } else {
            // A quote counts only at the start of a word; inside an unquoted word it is an
            // ordinary unit.
            while (i < u.size() && !isBlank(u[i]))
                word.push_back(u[i++]);
        }
        words.append(stringOf(word, text));
    }
    return words.errors.isOk();
}

// Traced on "a b" /x with its quotes: the closing quote is at 4, so the program is the 3
// characters from 1, and the parameters are what follows, trimmed to /x. Without a closing quote
// the program takes everything behind the opening one.
void splitCommandText(const std::string& command, std::string& program, std::string& parameters)
{
    size_t end;
    if (!command.empty() && command[0] == '"') {
        end = command.find('"', 1);
        program = command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
        end = command.find(' ');
        program = command.substr(0, end);
    }
    // Cleared before the early return, so a command without parameters does not leave an older
    // value in place.
    parameters.clear();
    if (end == std::string::npos || end + 1 >= command.size())
        return;
    size_t a = end + 1, b = command.size();
    while (a < b && isBlank(static_cast<unsigned char>(command[a])))
        ++a;
    while (b > a && isBlank(static_cast<unsigned char>(command[b - 1])))
        --b;
    parameters = command.substr(a, b - a);
}

void runCommandLine(String& command)
{
    // This converts the caller's own String, not a copy.
    command.convertToAnsi();
    std::string text = command.data() ? std::string(reinterpret_cast<const char*>(command.data()), command.byteLength()) : std::string();
    std::string program, parameters;
    splitCommandText(text, program, parameters);
    // An empty text names no program, so nothing is started.
    if (program.empty())
        return;
    // Destroying the handle closes it; the program runs on.
    platform::Process started = platform::startWithParameters(platform::PathArg(program), parameters);
    (void)started;
}

} // namespace foundation
