/*
 * Turns the text of a hive file into a tree of keys and values and back again. parseHive walks the
 * text line by line, keeps the key named last as the target for the value lines under it, and
 * hands each value to readData, which reads through a shared Cursor. The reading helpers give only
 * the reason of an error; parseHive puts the line number before it. serializeHive goes the other
 * way with a recursive writeNode, and writeValue picks a readable form only where reading it gives
 * the same bytes, else hex. Text is 1252 in memory and UTF-8 in the file, converted at this
 * border.
 */
#include "platform/system/RegistryHive.h"

#include "platform/system/ByteOrder.h"
#include "platform/system/Text.h"

#include <cstdio>

namespace platform {

namespace {

// The numbers equal the REG_ constants of Registry.h. They also stand in files as hex(7): and the
// like, so changing one changes what existing hives mean.
enum : uint32_t { T_SZ = 1, T_EXPAND_SZ = 2, T_BINARY = 3, T_DWORD = 4, T_MULTI_SZ = 7 };

// Counted in 1252 bytes, since parseHive converts a path before it checks the names.
constexpr size_t MAX_KEY_NAME = 255;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting this bit folds 'A' to 'a'. It must come after the digit test, because it would also
    // turn the control byte 0x10 into '0'.
    c = char(c | 0x20);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A reader over one line; every step checks the end.
struct Cursor {
    std::string_view s;
    size_t i = 0;
    bool atEnd() const { return i >= s.size(); }
    // The '\0' given at the end is neither a hex digit nor a quote, so callers can test it without
    // asking atEnd first.
    char peek() const { return atEnd() ? '\0' : s[i]; }
    void skipBlanks()
    {
        while (!atEnd() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    }
    // Moves only on a match, so readData can try one prefix after another from the same place. The
    // index must not pass s.size(), or substr throws.
    bool take(std::string_view word)
    {
        if (s.substr(i, word.size()) != word)
            return false;
        i += word.size();
        return true;
    }
    // Only blanks or a comment may follow.
    bool restIsEmpty()
    {
        skipBlanks();
        return atEnd() || s[i] == ';' || s[i] == '#';
    }
};

// A quoted text: UTF-8 runs become 1252, escapes give bytes directly.
bool readQuoted(Cursor& c, std::string& out, std::string& error)
{
    if (!c.take("\"")) {
        error = "expected '\"'";
        return false;
    }
    out.clear();
    // Collects raw bytes up to the next escape or the closing quote, so that a character of
    // several UTF-8 bytes is converted whole.
    std::string run;
    auto flush = [&] {
        out += utf8ToAnsi(run);
        run.clear();
    };
    while (!c.atEnd()) {
        char ch = c.s[c.i++];
        if (ch == '"') {
            flush();
            return true;
        }
        if (ch != '\\') {
            run += ch;
            continue;
        }
        // What came before is converted now, so that the byte of an escape is never taken for part
        // of a UTF-8 sequence: \xe9 stays the single byte E9.
        flush();
        if (c.atEnd())
            break;
        char e = c.s[c.i++];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            int hi = hexDigit(c.peek());
            // Exactly two digits are read: \x41b gives 'A' followed by 'b'.
            int lo = c.i + 1 < c.s.size() ? hexDigit(c.s[c.i + 1]) : -1;
            if (hi < 0 || lo < 0) {
                error = "bad \\x escape";
                return false;
            }
            out += char(hi * 16 + lo);
            c.i += 2;
            break;
        }
        default:
            error = "unknown escape";
            return false;
        }
    }
    error = "unterminated text";
    return false;
}

bool readHexBytes(Cursor& c, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    c.skipBlanks();
    // "hex:" with nothing after it is a valid value of zero bytes.
    if (c.restIsEmpty())
        return true;
    for (;;) {
        c.skipBlanks();
        int hi = hexDigit(c.peek());
        int lo = c.i + 1 < c.s.size() ? hexDigit(c.s[c.i + 1]) : -1;
        if (hi < 0 || lo < 0) {
            error = "expected two hex digits";
            return false;
        }
        out.push_back(uint8_t(hi * 16 + lo));
        c.i += 2;
        c.skipBlanks();
        // After a comma another byte is required, so "01," fails. Without one the reader stops
        // here and leaves it to parseHive to refuse other text on the line.
        if (!c.take(","))
            return true;
    }
}

// Hex without a prefix: "2a" gives 2 * 16 + 10 = 42. With maxDigits 8 the result fits 32 bits, and
// a ninth digit makes the call fail instead of being cut off.
bool readNumber(Cursor& c, uint32_t& out, size_t maxDigits)
{
    size_t digits = 0;
    uint64_t v = 0;
    while (digits < maxDigits && hexDigit(c.peek()) >= 0) {
        v = v * 16 + uint64_t(hexDigit(c.peek()));
        ++c.i;
        ++digits;
    }
    out = uint32_t(v);
    return digits > 0 && hexDigit(c.peek()) < 0;
}

// Chooses the type by the form of the text. The quoted forms leave out the terminator and it is
// added here, so "ab" is stored as 61 62 00; the hex forms store just the bytes listed.
bool readData(Cursor& c, RegistryValue& v, std::string& error)
{
    std::string text;
    if (c.peek() == '"') {
        if (!readQuoted(c, text, error))
            return false;
        v.type = T_SZ;
        v.data.assign(text.begin(), text.end());
        v.data.push_back(0);
        return true;
    }
    if (c.take("expand:")) {
        c.skipBlanks();
        if (!readQuoted(c, text, error))
            return false;
        v.type = T_EXPAND_SZ;
        v.data.assign(text.begin(), text.end());
        v.data.push_back(0);
        return true;
    }
    if (c.take("multi:")) {
        v.type = T_MULTI_SZ;
        v.data.clear();
        c.skipBlanks();
        if (c.peek() == '"') {
            for (;;) {
                if (!readQuoted(c, text, error))
                    return false;
                // An empty item would look like the end of the list, and a zero inside an item
                // would split it in two.
                if (text.empty() || text.find('\0') != std::string::npos) {
                    error = "an item of a list must be a non-empty text";
                    return false;
                }
                v.data.insert(v.data.end(), text.begin(), text.end());
                v.data.push_back(0);
                c.skipBlanks();
                if (!c.take(","))
                    break;
                c.skipBlanks();
            }
        }
        // The terminator of the list itself: "a","b" becomes 61 00 62 00 00, and a bare "multi:"
        // becomes the single byte 00.
        v.data.push_back(0);
        return true;
    }
    if (c.take("dword:")) {
        uint32_t n = 0;
        if (!readNumber(c, n, 8)) {
            error = "expected up to 8 hex digits";
            return false;
        }
        v.type = T_DWORD;
        v.data.resize(4);
        // Little-endian whatever the machine: dword:0000002a is stored as 2a 00 00 00.
        writeU32LE(v.data.data(), n);
        return true;
    }
    if (c.take("hex(")) {
        // Any 32-bit type number is accepted, so values of types without a form of their own
        // survive a read and a write.
        if (!readNumber(c, v.type, 8) || !c.take("):")) {
            error = "expected hex(type):";
            return false;
        }
        return readHexBytes(c, v.data, error);
    }
    if (c.take("hex:")) {
        v.type = T_BINARY;
        return readHexBytes(c, v.data, error);
    }
    error = "unknown value form";
    return false;
}

void writeQuoted(std::string& out, std::string_view ansi)
{
    out += '"';
    std::string run;
    auto flush = [&] {
        out += ansiToUtf8(run);
        run.clear();
    };
    for (char ch : ansi) {
        uint8_t b = uint8_t(ch);
        // Control bytes must be escaped: a raw line feed would end the line for parseHive. It is
        // written as \x0a, though readQuoted also accepts \n.
        if (b < 0x20 || b == 0x7F) {
            flush();
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", b);
            out += esc;
        } else if (ch == '"' || ch == '\\') {
            flush();
            out += '\\';
            out += ch;
        } else {
            run += ch;
        }
    }
    flush();
    out += '"';
}

void writeHex(std::string& out, const std::vector<uint8_t>& data)
{
    for (size_t i = 0; i < data.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i ? ",%02x" : "%02x", data[i]);
        out += b;
    }
}

// A text value written as text when that reads back to the same bytes:
// one terminator at the end and none inside.
bool isPlainText(const std::vector<uint8_t>& d)
{
    if (d.empty() || d.back() != 0)
        return false;
    for (size_t i = 0; i + 1 < d.size(); ++i)
        if (d[i] == 0)
            return false;
    return true;
}

// Non-empty items each with a terminator, then one more.
bool isPlainList(const std::vector<uint8_t>& d)
{
    if (d.empty() || d.back() != 0)
        return false;
    size_t start = 0;
    for (size_t i = 0; i + 1 < d.size(); ++i) {
        if (d[i] == 0) {
            if (i == start)
                return false;
            start = i + 1;
        }
    }
    // Holds only if the last byte is the extra terminator. 61 00 62 00 00 ends with start at 4,
    // the last index, and passes; 61 00 leaves start at 0 and is written as hex(7):61,00. A lone
    // 00 is the empty list.
    return start == d.size() - 1;
}

void writeValue(std::string& out, const std::string& name, const RegistryValue& v)
{
    if (name.empty())
        out += '@';
    else
        writeQuoted(out, name);
    out += '=';
    const auto& d = v.data;
    if ((v.type == T_SZ || v.type == T_EXPAND_SZ) && isPlainText(d)) {
        if (v.type == T_EXPAND_SZ)
            out += "expand:";
        // The last byte is left out because readData adds it again.
        writeQuoted(out, std::string_view(reinterpret_cast<const char*>(d.data()), d.size() - 1));
    } else if (v.type == T_MULTI_SZ && isPlainList(d)) {
        out += "multi:";
        size_t start = 0;
        for (size_t i = 0; i + 1 < d.size(); ++i) {
            if (d[i] == 0) {
                // start is 0 only for the first item, so the comma goes between items and not
                // before them.
                if (start)
                    out += ',';
                writeQuoted(out, std::string_view(reinterpret_cast<const char*>(d.data()) + start, i - start));
                start = i + 1;
            }
        }
    } else if (v.type == T_DWORD && d.size() == 4) {
        char b[20];
        std::snprintf(b, sizeof b, "dword:%08x", unsigned(readU32LE(d.data())));
        out += b;
    } else if (v.type == T_BINARY) {
        out += "hex:";
        writeHex(out, d);
    } else {
        char b[24];
        std::snprintf(b, sizeof b, "hex(%x):", unsigned(v.type));
        out += b;
        writeHex(out, d);
    }
    out += '\n';
}

void writeNode(std::string& out, const RegistryNode& node, const std::string& path, bool isRoot)
{
    // A key with subkeys but no values needs no line, since [A\B] makes A as well when read. A key
    // with neither gets one, or it would be lost. Values of the root go under "[]".
    if (!node.values.empty() || (node.subkeys.empty() && !isRoot)) {
        out += '[';
        out += ansiToUtf8(path);
        out += "]\n";
        for (const auto& [name, value] : node.values)
            writeValue(out, name, value);
        out += '\n';
    }
    // Names directly below the root get no leading '\', which parseHive would read as an empty
    // name and refuse. The recursion goes as deep as the tree, hence MAX_KEY_DEPTH.
    for (const auto& [name, child] : node.subkeys)
        writeNode(out, *child, isRoot ? name : path + "\\" + name, false);
}

} // namespace

// The pointer stays owned by this node and dangles once the subkey is removed.
RegistryNode* RegistryNode::child(std::string_view name) const
{
    auto it = subkeys.find(std::string(name));
    return it == subkeys.end() ? nullptr : it->second.get();
}

RegistryNode& RegistryNode::childOrNew(const std::string& name)
{
    // Indexing adds a null pointer for a new name, which is filled at once. If the name exists in
    // another case, the node and its first spelling are kept.
    auto& slot = subkeys[name];
    if (!slot)
        slot = std::make_unique<RegistryNode>();
    return *slot;
}

bool operator==(const RegistryNode& a, const RegistryNode& b)
{
    // Equal sizes let both walks below end together. Both maps are sorted alike, so equal trees
    // match pair by pair.
    if (a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size())
        return false;
    for (auto i = a.values.begin(), j = b.values.begin(); i != a.values.end(); ++i, ++j)
        if (i->first != j->first || !(i->second == j->second))
            return false;
    for (auto i = a.subkeys.begin(), j = b.subkeys.begin(); i != a.subkeys.end(); ++i, ++j)
        if (i->first != j->first || !(*i->second == *j->second))
            return false;
    return true;
}

bool isValidKeyName(std::string_view name)
{
    if (name.empty() || name.size() > MAX_KEY_NAME)
        return false;
    for (char ch : name)
        if (ch == '\\' || uint8_t(ch) < 0x20 || ch == 0x7F)
            return false;
    return true;
}

bool parseHive(std::string_view text, RegistryNode& out, std::string& error)
{
    RegistryNode root;
    RegistryNode* current = &root;
    size_t lineNo = 0;
    size_t pos = 0;
    // With <= a last line without a line feed is read too; pos then becomes size + 1 and ends the
    // loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        Cursor c{line};
        c.skipBlanks();
        // why may be error itself; the new text is complete before it is assigned.
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (c.restIsEmpty())
            continue;
        if (c.peek() == '[') {
            // The last ']' closes the line, because a key name may contain one: [a]b] names the
            // key "a]b".
            size_t close = line.rfind(']');
            std::string_view rest = close == std::string_view::npos ? "" : line.substr(close + 1);
            if (close == std::string_view::npos || close < c.i || rest.find_first_not_of(" \t") != rest.npos)
                return fail("a key line must end with ']'");
            std::string path = utf8ToAnsi(line.substr(c.i + 1, close - c.i - 1));
            // Each key line gives the full path from the root, whatever key came before. A key
            // named twice is continued, not replaced.
            current = &root;
            size_t at = 0;
            size_t depth = 0;
            // An empty path skips the loop and means the root. Running while at equals the size
            // makes "a\" yield an empty last name, which is refused.
            while (!path.empty() && at <= path.size()) {
                if (++depth > MAX_KEY_DEPTH)
                    return fail("keys nested too deep");
                size_t sep = path.find('\\', at);
                if (sep == std::string::npos)
                    sep = path.size();
                std::string name = path.substr(at, sep - at);
                if (!isValidKeyName(name))
                    return fail("bad key name");
                current = &current->childOrNew(name);
                at = sep + 1;
            }
            continue;
        }
        std::string name;
        if (c.take("@")) {
            name.clear();
        } else if (c.peek() == '"') {
            if (!readQuoted(c, name, error))
                return fail(error);
            // Refused so that the default value has a single spelling, the one writeValue uses.
            if (name.empty())
                return fail("the default value is written @");
        } else {
            return fail("expected a key, a value or a comment");
        }
        c.skipBlanks();
        if (!c.take("="))
            return fail("expected '='");
        c.skipBlanks();
        RegistryValue v;
        if (!readData(c, v, error))
            return fail(error);
        if (!c.restIsEmpty())
            return fail("unexpected text after the value");
        // Of two lines with the same name, the later data wins under the spelling of the first.
        current->values[name] = std::move(v);
    }
    out = std::move(root);
    return true;
}

std::string serializeHive(const RegistryNode& root)
{
    // Both lines start with ';', so parseHive skips them.
    std::string out = "; Inkvale registry hive, UTF-8. Names are kept as created and found\n"
                      "; without regard to case. Edit only while no program runs.\n\n";
    writeNode(out, root, "", true);
    return out;
}

} // namespace platform
