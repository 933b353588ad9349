/*
 * Exercises the registry at three levels: the hive text format by itself, keys and values through
 * RegistryKey in one process, and hives shared with child processes. Tests that touch stored hives
 * create a TempRoot first, because the hive files live below it in registry/ and the test needs an
 * empty store. A test then writes through one RegistryKey and checks the result through another
 * handle, the file's text or a run of platform_regtool. Handles to the same key share its state,
 * so a change or deletion through one shows in the others. A plain 0 in a comparison is
 * ERROR_SUCCESS.
 */
#include "platform/system/LastError.h"
#include "platform/system/Registry.h"
#include "platform/system/RegistryHive.h"

#include "support/Child.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

using namespace platform;
using platformtest::Child;
using platformtest::readText;
using platformtest::TempRoot;
using platformtest::writeText;

// Copies the view as it is and adds no terminator, so a value that should end in a NUL must carry
// it inside the view. A view made from a bare char pointer would stop at the first NUL, hence the
// sv literals and explicit lengths at the callers.
std::vector<uint8_t> bytes(std::string_view s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The type and the bytes are independent on purpose: ShortDword pairs REG_DWORD with only two
// bytes.
struct TypedValue { const char* name; uint32_t type; std::vector<uint8_t> data; };

// The round-trip test calls this twice, once to write and once to compare, so it must return the
// same list each time.
std::vector<TypedValue> everyType()
{
    using namespace std::string_view_literals;
    // The sv suffix keeps NULs inside a literal: the List entry is 3 + 1 + 9 + 1 + 1 = 15 bytes.
    // Several entries are malformed for their type, such as text without a terminator, text with a
    // NUL in the middle and a short dword; storage must hand them back unrepaired.
    return {
        {"Text", REG_SZ, bytes("C:\\Program Files\\Inkvale\0"sv)},
        {"Accents", REG_SZ, bytes("caf\xE9 \x80 \x81 \"q\" \\ tab\t nl\n\0"sv)},
        {"Expand", REG_EXPAND_SZ, bytes("%APPDATA%\\Inkvale\0"sv)},
        {"Blob", REG_BINARY, {0x00, 0xFF, 0x10, 0x00}},
        {"EmptyBlob", REG_BINARY, {}},
        {"Count", REG_DWORD, {0x2A, 0x00, 0x00, 0x80}},
        {"List", REG_MULTI_SZ, bytes("one\0two words\0\0"sv)},
        {"EmptyList", REG_MULTI_SZ, bytes("\0"sv)},
        {"Unterminated", REG_SZ, bytes("abc"sv)},
        {"InnerNul", REG_SZ, bytes("a\0b\0"sv)},
        {"ShortDword", REG_DWORD, {1, 2}},
        {"Quad", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"None", REG_NONE, {}},
        {"", REG_SZ, bytes("the default\0"sv)},
    };
}

TEST(RegistryHiveText, EveryTypeRoundTripsThroughTheFile)
{
    TempRoot t(true);
    RegistryKey key;
    // The hive's own handle is a temporary; the key it fills in stays usable after that handle is
    // gone.
    ASSERT_EQ(RegistryKey(RegistryHive::CurrentUser).createKey("Software\\Types", key), ERROR_SUCCESS);
    for (const TypedValue& v : everyType())
        ASSERT_EQ(key.setValue(v.name, v.type, v.data.data(), uint32_t(v.data.size())), ERROR_SUCCESS) << v.name;

    // What another process would read: the file itself.
    RegistryNode fromFile;
    std::string error;
    std::string text = readText(registryHiveFile(RegistryHive::CurrentUser));
    ASSERT_TRUE(parseHive(text, fromFile, error)) << error;
    // Both names are spelt in another case than the one written, so lookup in a parsed tree has to
    // fold case just as the live registry does.
    RegistryNode* node = fromFile.child("software")->child("TYPES");
    ASSERT_NE(node, nullptr);
    for (const TypedValue& v : everyType()) {
        // The default value is found here under the empty name, although the file spells it @.
        auto it = node->values.find(v.name);
        ASSERT_NE(it, node->values.end()) << v.name;
        EXPECT_EQ(it->second.type, v.type) << v.name;
        // Compares raw bytes, so a terminator added to Unterminated or dropped from Text would
        // fail here.
        EXPECT_EQ(it->second.data, v.data) << v.name;
    }
    // Readable by a person.
    EXPECT_NE(text.find("[Software\\Types]"), std::string::npos);
    // In the file each backslash is doubled and the closing quote follows the last letter
    // directly: the single trailing NUL is implied, not written.
    EXPECT_NE(text.find("\"Text\"=\"C:\\\\Program Files\\\\Inkvale\""), std::string::npos);
    // The file is UTF-8 while the value is 1252: E9 becomes C3 A9, and 80, the euro sign, becomes
    // E2 82 AC. The search stops before 81, which has no character in that page.
    EXPECT_NE(text.find("\"Accents\"=\"caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos);
    // The bytes 2A 00 00 80 are little-endian, so the number reads 8000002a. The set top bit also
    // shows that it is not treated as negative.
    EXPECT_NE(text.find("\"Count\"=dword:8000002a"), std::string::npos);
    // Each list item is quoted by itself, and the NULs between and after the items are left out.
    EXPECT_NE(text.find("\"List\"=multi:\"one\",\"two words\""), std::string::npos);
    EXPECT_NE(text.find("@=\"the default\""), std::string::npos);
}

// Calls parseHive on strings directly, so no TempRoot is needed and nothing is stored.
TEST(RegistryHiveText, HandEditedFilesParseOrFailCleanly)
{
    // When parses is false, the error text is checked as well as the result.
    struct Case { const char* name; const char* text; bool parses; };
    // Backslashes are escaped once for C++ and again for the hive text: "\\q" reaches the parser
    // as \q. The dword with nine digits is one digit longer than 32 bits can hold.
    const Case cases[] = {
        {"comments, blanks, CRLF", "; c\r\n# c\r\n\r\n[K]\r\n  \"v\" = \"x\"  ; note\r\n", true},
        {"values before any key go to the root", "\"v\"=dword:1\n", true},
        {"empty hex", "[K]\n\"b\"=hex:\n", true},
        {"spaces in hex lists", "[K]\n\"b\"=hex: 01, 02 ,03\n", true},
        {"key name with brackets and blanks", "[a] b \\ c]\n", true},
        {"unterminated key", "[Key\n", false},
        {"empty key component", "[a\\\\b]\n", false},
        {"unterminated text", "[K]\n\"v\"=\"abc\n", false},
        {"unknown escape", "[K]\n\"v\"=\"\\q\"\n", false},
        {"short \\x escape", "[K]\n\"v\"=\"\\x4\"\n", false},
        {"dword too long", "[K]\n\"v\"=dword:123456789\n", false},
        {"dword empty", "[K]\n\"v\"=dword:\n", false},
        {"odd hex digit", "[K]\n\"v\"=hex:0\n", false},
        {"trailing comma", "[K]\n\"v\"=hex:01,\n", false},
        {"missing =", "[K]\n\"v\" \"x\"\n", false},
        {"junk after value", "[K]\n\"v\"=\"x\" y\n", false},
        {"bare word", "[K]\nvalue=1\n", false},
        {"empty list item", "[K]\n\"v\"=multi:\"a\",\"\"\n", false},
        {"empty quoted name", "[K]\n\"\"=\"x\"\n", false},
        {"bad hex type", "[K]\n\"v\"=hex(zz):00\n", false},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so keys from one text cannot affect the next.
        RegistryNode root;
        std::string error;
        EXPECT_EQ(parseHive(c.text, root, error), c.parses) << c.name << ": " << error;
        if (!c.parses) {
            // rfind with position 0 can match only at the start, which makes this a test for the
            // prefix "line ".
            EXPECT_EQ(error.rfind("line ", 0), 0u) << c.name;
        }
    }
    // Nesting: as deep as a key may go parses; one line that nests far
    // deeper (which would exhaust the stack when the tree is written or
    // freed) is refused.
    for (size_t depth : {MAX_KEY_DEPTH, MAX_KEY_DEPTH + 1, size_t(200000)}) {
        // Builds a single key line with depth components: depth 1 gives [a], depth 3 gives
        // [a\a\a].
        std::string text = "[a";
        for (size_t i = 1; i < depth; ++i)
            text += "\\a";
        // The default value goes into the deepest key.
        text += "]\n@=\"x\"\n";
        RegistryNode root;
        std::string error;
        // The limit itself is still accepted; one level more is refused.
        EXPECT_EQ(parseHive(text, root, error), depth <= MAX_KEY_DEPTH) << depth;
        if (depth <= MAX_KEY_DEPTH) {
            // Writing the tree back is tried only within the limit, to show that the deepest
            // permitted tree can also be serialized.
            EXPECT_FALSE(serializeHive(root).empty());
        }
    }
    RegistryNode root;
    std::string error;
    // The second section names the same key and value in other case. They must merge: one subkey
    // remains, the first spelling of both names stays, and the later data wins.
    ASSERT_TRUE(parseHive("[K]\n\"v\"=\"x\"\n[k]\n\"V\"=\"y\"\n", root, error));
    ASSERT_EQ(root.subkeys.size(), 1u);
    EXPECT_EQ(root.subkeys.begin()->first, "K");
    EXPECT_EQ(root.child("K")->values.begin()->first, "v"); // kept as first written
    // The explicit length 2 keeps the NUL that the parser adds to quoted text.
    EXPECT_EQ(root.child("K")->values.begin()->second.data, bytes(std::string_view("y\0", 2)));
}

// Follows the usual two-call pattern: ask for the size with no buffer, then fetch the data. The
// text has 23 characters, so 24 bytes are expected with its NUL.
TEST(Registry, QueryWithTheSizePass)
{
    TempRoot t(true);
    RegistryKey key;
    ASSERT_EQ(RegistryKey(RegistryHive::LocalMachine).createKey("SOFTWARE\\InkvaleHouse\\Inkvale Reader", key), 0);
    ASSERT_EQ(key.setString("PCReaderFullName", "/opt/inkvale/ZevoBookPC"), 0);

    uint32_t type = 0, size = 0;
    // A null buffer with a size pointer is a success, not a short-buffer error.
    EXPECT_EQ(key.queryValue("PCReaderFullName", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 24u); // with the terminator

    char small[8];
    // A known fill makes even a partial write visible after the failed call.
    std::memset(small, 'x', sizeof small);
    // size goes both ways: the buffer's capacity going in, the value's length coming out. It has
    // to be set again before each call that passes a buffer.
    size = sizeof small;
    type = 0;
    EXPECT_EQ(key.queryValue("PCReaderFullName", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(small[0], 'x'); // nothing written

    // Exactly 24 bytes, so a perfect fit must be accepted.
    char buf[24];
    size = sizeof buf;
    EXPECT_EQ(key.queryValue("PCReaderFullName", nullptr, buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "/opt/inkvale/ZevoBookPC");

    // With a buffer but no size the capacity is unknown, so the call is refused. With neither, as
    // two lines below, it only reports the type and that the value exists.
    EXPECT_EQ(key.queryValue("PCReaderFullName", nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.queryValue("Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.queryValue("PCReaderFullName", &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(key.queryString("pcreaderfullname"), "/opt/inkvale/ZevoBookPC");
    // A value of another type gives nullopt; the text is not converted to a number.
    EXPECT_EQ(key.queryDword("PCReaderFullName"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(t / "registry/HKLM.reg"));
    // Only the hive that was written gets a file.
    EXPECT_FALSE(std::filesystem::exists(t / "registry/HKCU.reg"));
}

// Paths keep their 1252 text where that page spells them, so values
// written before stay readable; other names are carried as UTF-8.
TEST(Registry, PathValuesCarryEveryName)
{
    TempRoot t(true);
    RegistryKey key;
    ASSERT_EQ(RegistryKey(RegistryHive::CurrentUser).createKey("Software\\Test", key), 0);
    struct Case {
        const char* name;
        std::string os;     // the path given, system form
        std::string stored; // the value's bytes
    } cases[] = {
        {"ascii", "/home/u/Documents", "/home/u/Documents"},
        {"1252 letters", "/home/u/Caf\xC3\xA9", "/home/u/Caf\xE9"},
        {"cyrillic", "/home/u/\xD0\x94\xD0\xBE\xD0\xBA", "/home/u/\xD0\x94\xD0\xBE\xD0\xBA"},
        {"cjk", "/home/u/\xE6\x96\x87\xE6\xA1\xA3", "/home/u/\xE6\x96\x87\xE6\xA1\xA3"},
        // Its 1252 bytes C3 A9 would read as one letter.
        {"1252 text that reads as UTF-8", "/home/u/\xC3\x83\xC2\xA9", "/home/u/\xC3\x83\xC2\xA9"},
        {"empty", "", ""},
    };
    // The cases share one value, so each overwrites the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(key.setPath("Folder", c.os), 0);
        // The stored bytes carry no mark of their encoding. E9 at the end of a name is not valid
        // UTF-8 and reads back as a 1252 letter, while D0 94 is valid and comes back unchanged.
        EXPECT_EQ(key.queryString("Folder"), c.stored);
        EXPECT_EQ(key.queryPath("Folder"), c.os);
    }
    // A value an earlier program wrote in 1252.
    ASSERT_EQ(key.setString("Folder", "/home/u/M\xFCller"), 0);
    EXPECT_EQ(key.queryPath("Folder"), "/home/u/M\xC3\xBCller");
    // A name that is neither.
    EXPECT_EQ(key.setPath("Folder", "/home/u/\xFF\xD0"), ERROR_NO_UNICODE_TRANSLATION);
    // The refused name must leave the previous value in place.
    EXPECT_EQ(key.queryPath("Folder"), "/home/u/M\xC3\xBCller");
    // A missing value is nullopt, which keeps it apart from the stored empty path tested above.
    EXPECT_EQ(key.queryPath("Missing"), std::nullopt);
}

TEST(Registry, NamesIgnoreCaseAndKeepTheirFirstCase)
{
    TempRoot t(true);
    RegistryKey hkcu(RegistryHive::CurrentUser), key, again;
    bool created = false;
    ASSERT_EQ(hkcu.createKey("Software\\Inkvale\\Feedloom", key, &created), 0);
    EXPECT_TRUE(created);
    // createKey on an existing key succeeds and opens it; only the created flag tells the two
    // outcomes apart.
    ASSERT_EQ(hkcu.createKey("SOFTWARE\\inkvale\\FEEDLOOM", again, &created), 0);
    EXPECT_FALSE(created);
    // path() returns the stored spelling, not the one asked for, and leaves out the hive's name.
    EXPECT_EQ(again.path(), "Software\\Inkvale\\Feedloom");
    // One trailing backslash is accepted and adds no empty component.
    ASSERT_EQ(hkcu.openKey("software\\INKVALE\\feedloom\\", again), 0);
    EXPECT_EQ(again.path(), "Software\\Inkvale\\Feedloom");

    ASSERT_EQ(key.setString("Feedloom Exe", "/a"), 0);
    // again refers to the same key, so this replaces the value that key has just written.
    ASSERT_EQ(again.setString("FEEDLOOM EXE", "/b"), 0);
    std::string name;
    std::vector<uint8_t> data;
    ASSERT_EQ(key.enumValue(0, name, nullptr, &data), 0);
    EXPECT_EQ(name, "Feedloom Exe");
    EXPECT_EQ(data, bytes(std::string_view("/b\0", 3)));
    // Index 1 is already past the end, which proves that the second write did not add a value.
    EXPECT_EQ(key.enumValue(1, name, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // Letters of the ANSI page beyond ASCII fold too.
    ASSERT_EQ(hkcu.createKey("\xC9" "dition", again), 0);
    // C9 and E9 are the two cases of one letter in 1252. The literal is split because D is a hex
    // digit and would otherwise be read as part of the escape.
    EXPECT_EQ(hkcu.openKey("\xE9" "DITION", again), 0);
}

TEST(Registry, EnumerationIsSorted)
{
    TempRoot t(true);
    RegistryKey key, sub;
    ASSERT_EQ(RegistryKey(RegistryHive::ClassesRoot).createKey("Order", key), 0);
    for (const char* n : {"beta", "Alpha", "gamma", "", "ALPHA2"})
        ASSERT_EQ(key.setDword(n, 1), 0);
    for (const char* n : {"zulu", "Mike", "alfa"})
        ASSERT_EQ(key.createKey(n, sub), 0);

    std::vector<std::string> values, keys;
    std::string name;
    // Enumeration is by index, and the first result other than success ends the loop.
    for (uint32_t i = 0; key.enumValue(i, name, nullptr, nullptr) == ERROR_SUCCESS; ++i)
        values.push_back(name);
    for (uint32_t i = 0; key.enumKey(i, name) == ERROR_SUCCESS; ++i)
        keys.push_back(name);
    // The order ignores case: Alpha precedes ALPHA2 because it is a prefix of it, whereas byte
    // order would put ALPHA2 first. The default value's empty name sorts before the rest.
    EXPECT_EQ(values, (std::vector<std::string>{"", "Alpha", "ALPHA2", "beta", "gamma"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"alfa", "Mike", "zulu"}));
    EXPECT_EQ(key.enumKey(3, name), ERROR_NO_MORE_ITEMS);
}

TEST(Registry, DeletingValuesAndKeys)
{
    TempRoot t(true);
    RegistryKey hkcu(RegistryHive::CurrentUser), key, leaf;
    // Creates A and A\B on the way to C, which the deletions below rely on.
    ASSERT_EQ(hkcu.createKey("A\\B\\C", leaf), 0);
    ASSERT_EQ(hkcu.openKey("A", key), 0);
    ASSERT_EQ(leaf.setString("v", "x"), 0);

    EXPECT_EQ(leaf.deleteValue("V"), ERROR_SUCCESS);
    EXPECT_EQ(leaf.deleteValue("v"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.deleteKey("B"), ERROR_ACCESS_DENIED); // has a subkey
    EXPECT_EQ(key.deleteKey("missing"), ERROR_FILE_NOT_FOUND);
    // The second argument lets the key go together with its subkeys; without it, the same key was
    // refused above.
    EXPECT_EQ(key.deleteKey("b", true), ERROR_SUCCESS);
    EXPECT_EQ(hkcu.openKey("A\\B", leaf), ERROR_FILE_NOT_FOUND);
    RegistryKey gone;
    // This handle is kept open while its key is deleted through another one. Later use must report
    // ERROR_KEY_DELETED, not a missing value, and must not bring the key back.
    ASSERT_EQ(hkcu.createKey("A\\Gone", gone), 0);
    ASSERT_EQ(key.deleteKey("Gone"), 0);
    EXPECT_EQ(gone.setString("v", "x"), ERROR_KEY_DELETED);
    EXPECT_EQ(gone.queryValue("v", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(hkcu.deleteKey(""), ERROR_ACCESS_DENIED); // the hive's root
    // An empty name means the handle's own key. This plain delete works because B and Gone have
    // been removed, so A has no subkeys left.
    EXPECT_EQ(key.deleteKey(""), ERROR_SUCCESS);        // the key itself
    EXPECT_EQ(hkcu.openKey("A", key), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, BadNamesAndClosedKeysFail)
{
    TempRoot t(true);
    RegistryKey hkcu(RegistryHive::CurrentUser), key;
    EXPECT_EQ(hkcu.createKey("bad\x01name", key), ERROR_INVALID_PARAMETER);
    // The limit is 255 characters for one key name; 256 is refused.
    EXPECT_EQ(hkcu.createKey(std::string(256, 'k'), key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(hkcu.createKey(std::string(255, 'k'), key), ERROR_SUCCESS);
    // Depth counts from the hive's root, also through an opened key.
    std::string deep = "d";
    // Leaves deep with MAX_KEY_DEPTH - 1 components, so there is room for just one more level.
    // "last" fits, while "one\two" and the path with \x\y would each end one level too deep.
    for (size_t i = 1; i < MAX_KEY_DEPTH - 1; ++i)
        deep += "\\d";
    RegistryKey nearBottom;
    ASSERT_EQ(hkcu.createKey(deep, nearBottom), ERROR_SUCCESS);
    EXPECT_EQ(nearBottom.createKey("last", key), ERROR_SUCCESS);
    EXPECT_EQ(nearBottom.createKey("one\\two", key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(hkcu.createKey(deep + "\\x\\y", key), ERROR_INVALID_PARAMETER);
    // Null data is refused when the size is not zero.
    EXPECT_EQ(hkcu.setValue("v", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    // A default-constructed key is not attached to a hive, and its operations must say so without
    // touching the store.
    RegistryKey closed;
    std::string name;
    EXPECT_EQ(closed.openKey("x", key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(closed.setDword("x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(closed.enumKey(0, name), ERROR_INVALID_HANDLE);
    // A value name may hold anything, also what a key name may not.
    EXPECT_EQ(hkcu.setString("a\\b\x01\"c", "x"), ERROR_SUCCESS);
    // Value names fold case too, even with a backslash, a control character and a quote among the
    // letters.
    EXPECT_EQ(hkcu.queryString("A\\B\x01\"C"), "x");
}

TEST(Registry, WriteFailureIsReported)
{
    TempRoot t(true);
    // A plain file at the folder's path makes creating the hive's folder fail, even for a user
    // with full rights.
    ASSERT_TRUE(writeText(t / "registry", "a file where the folder should be"));
    RegistryKey key;
    EXPECT_EQ(RegistryKey(RegistryHive::CurrentUser).createKey("K", key), ERROR_CANTWRITE);
    // The key whose write failed must not linger in memory and look as if it had been created.
    EXPECT_EQ(RegistryKey(RegistryHive::CurrentUser).openKey("K", key), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ANewHiveIsItsOwnersAlone)
{
    TempRoot t(true);
    // With the mask cleared, the mode on disk is the one the code asked for; a usual mask could
    // hide a request that is too wide.
    const mode_t oldMask = umask(0);
    RegistryKey key;
    // The results are stored and asserted only after umask is put back, because a failing ASSERT
    // leaves the function at once and the changed mask would stay for later tests.
    const int32_t made = RegistryKey(RegistryHive::CurrentUser).createKey("Software\\Inkvale", key);
    const int32_t set = made == ERROR_SUCCESS ? key.setDword("n", 1) : made;
    umask(oldMask);
    ASSERT_EQ(set, ERROR_SUCCESS);
    struct stat st {};
    ASSERT_EQ(stat((t / "registry/HKCU.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Registry, CorruptHiveIsKeptAsBadAndAFreshOneStarts)
{
    TempRoot t(true);
    std::filesystem::create_directories(t / "registry");
    const std::string garbage = "[Software\\Inkvale\n\"v\"=\"unterminated\n";
    ASSERT_TRUE(writeText(t / "registry/HKCU.reg", garbage));

    testing::internal::CaptureStderr();
    RegistryKey hkcu(RegistryHive::CurrentUser), key;
    // This first access loads the hive. The bad file is set aside and the hive counts as empty, so
    // the key is missing and the call does not fail in another way.
    EXPECT_EQ(hkcu.openKey("Software", key), ERROR_FILE_NOT_FOUND);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("HKCU.reg does not parse"), std::string::npos) << err;
    EXPECT_NE(err.find("line 1"), std::string::npos) << err;
    EXPECT_EQ(readText(t / "registry/HKCU.reg.bad"), garbage);
    EXPECT_FALSE(std::filesystem::exists(t / "registry/HKCU.reg"));

    ASSERT_EQ(hkcu.createKey("Software\\Fresh", key), 0);
    ASSERT_EQ(key.setDword("n", 7), 0);
    EXPECT_EQ(key.queryDword("n"), 7u);

    // A second bad file does not overwrite the first one kept.
    ASSERT_TRUE(writeText(t / "registry/HKCU.reg", "nonsense\n"));
    testing::internal::CaptureStderr();
    // The same handle notices that the file was replaced: the key it could read a moment ago is
    // gone.
    EXPECT_EQ(hkcu.openKey("Software\\Fresh", key), ERROR_FILE_NOT_FOUND);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readText(t / "registry/HKCU.reg.bad"), garbage);
    EXPECT_EQ(readText(t / "registry/HKCU.reg.bad2"), "nonsense\n");
}

TEST(RegistryProcesses, CaseInsensitiveNamesAcrossProcesses)
{
    TempRoot t(true);
    {
        // The child writes and exits before this process opens the hive, so the names can only
        // have come through the file.
        Child c("platform_regtool", {"set", "Software\\Corvane\\QUILLOX Desktop\\1.0\\Config", "Contents Directory", "/books"});
        EXPECT_EQ(c.readLine(), "done");
        EXPECT_EQ(c.finish(), 0);
    }
    RegistryKey key;
    ASSERT_EQ(RegistryKey(RegistryHive::CurrentUser).openKey("software\\corvane\\quillox desktop\\1.0\\CONFIG", key), 0);
    EXPECT_EQ(key.queryString("CONTENTS DIRECTORY"), "/books");
    ASSERT_EQ(key.setString("contents directory", "/other"), 0);
    {
        Child c("platform_regtool", {"get", "SOFTWARE\\CORVANE\\Quillox Desktop\\1.0\\config", "Contents DIRECTORY"});
        EXPECT_EQ(c.readLine(), "/other");
    }
    std::string name;
    ASSERT_EQ(key.enumValue(0, name, nullptr, nullptr), 0);
    // The spelling the child wrote first survives a rewrite by this process under another one.
    EXPECT_EQ(name, "Contents Directory");
}

TEST(RegistryProcesses, ConcurrentWritersLoseNothing)
{
    TempRoot t(true);
    constexpr int N = 150;
    // Both children start before the parent's loop so that three writers overlap. Each adds names
    // with its own prefix; a writer that saved a stale copy of the hive would drop the others'
    // names.
    Child a("platform_regtool", {"write", "childA", std::to_string(N)});
    Child b("platform_regtool", {"write", "childB", std::to_string(N)});
    RegistryKey key;
    ASSERT_EQ(RegistryKey(RegistryHive::CurrentUser).createKey("Software\\Race", key), 0);
    for (int i = 0; i < N; ++i) {
        ASSERT_EQ(key.setDword("parent" + std::to_string(i), uint32_t(i)), 0);
        // Reading while the others write sees whole hives only.
        uint32_t type = 0;
        EXPECT_EQ(key.queryValue("parent" + std::to_string(i), &type, nullptr, nullptr), 0);
    }
    // The children must be done before the values are counted.
    EXPECT_EQ(a.readLine(), "done");
    EXPECT_EQ(b.readLine(), "done");
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(b.finish(), 0);
    for (const char* prefix : {"parent", "childA", "childB"})
        for (int i = 0; i < N; ++i)
            EXPECT_EQ(key.queryDword(prefix + std::to_string(i)), uint32_t(i)) << prefix << i;
    std::string name;
    // Three writers with 150 values each give 450, so index 449 is the last and 450 is past the
    // end.
    EXPECT_EQ(key.enumValue(3 * N - 1, name, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(key.enumValue(3 * N, name, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

} // namespace
