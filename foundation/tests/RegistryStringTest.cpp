// Text values from the registry and texts from registered string tables.
#include "foundation/shell/RegistryString.h"
#include "foundation/resources/ResourceStrings.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using namespace foundation;
using foundationtest::TestRoot;

namespace {

// Copies the bytes of a String into a std::string, which the tests can compare and print. A null
// data pointer is replaced by the address of an empty literal, and the length comes from
// byteLength, so zero bytes inside the text or left at its end would show up in a comparison.
std::string text(String s)
{
    return std::string(reinterpret_cast<const char*>(s.data() ? s.data() : reinterpret_cast<const uint8_t*>("")),
                       s.byteLength());
}

TEST(RegistryString, StoredBytesLessTheTerminator)
{
    TestRoot root;
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::LocalMachine)
                  .createKey("SOFTWARE\\InkvaleHouse\\Inkvale Reader", key),
              0);
    // The letters a, d and e are written as escapes because they are hex digits: a plain "\xE9ade"
    // would be read as one overlong escape.
    ASSERT_EQ(key.setString("PCReaderFullName", "\"/opt/r\xE9\x61\x64\x65r\""), 0);
    // The one byte stored is the terminator itself, so an empty text remains once it is dropped.
    ASSERT_EQ(key.setValue("Empty", platform::REG_SZ, "", 1), 0);
    ASSERT_EQ(key.setValue("Unterminated", platform::REG_SZ, "abc", 3), 0);
    // A text value holding no bytes at all still counts as present and reads as an empty text.
    ASSERT_EQ(key.setValue("Nothing", platform::REG_SZ, nullptr, 0), 0);
    ASSERT_EQ(key.setDword("Number", 7), 0);

    struct Case {
        const char* name;
        // The expected return value, which tells an empty text (true) from a missing value or one
        // of another type (false).
        bool read;
        std::string value;
    } cases[] = {
        {"PCReaderFullName", true, "\"/opt/r\xE9\x61\x64\x65r\""},
        {"Empty", true, ""},
        {"Unterminated", true, "abc"}, // the last character is not taken for a terminator
        {"Nothing", true, ""},
        {"Missing", false, ""},
        {"Number", false, ""}, // not a text value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new String for each case, so a text left by the case before cannot pass for a result.
        String out;
        EXPECT_EQ(readRegistryString(key, c.name, out), c.read);
        if (c.read) {
            EXPECT_EQ(text(out), c.value);
            EXPECT_EQ(out.codePage(), ansiCodePage());
        }
    }
    String out;
    // A default-constructed key was never opened on anything, so the read has to report failure.
    EXPECT_FALSE(readRegistryString(platform::RegistryKey(), "PCReaderFullName", out));
}

TEST(RegistryString, WrittenInTheAnsiPageWithTheTerminator)
{
    TestRoot root;
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser)
                  .createKey("SOFTWARE\\InkvaleHouse\\Inkvale Reader", key),
              0);
    String wide;
    const char16_t units[] = u"Caf\u00E9";
    // The length is in bytes: four units of two bytes make 8, and the literal's own terminator is
    // left out.
    wide.assign(units, 8, 65002);
    ASSERT_TRUE(writeRegistryString(key, "RedirectLastPlatform", wide));
    uint8_t bytes[16] = {};
    // Goes in as the room in the buffer and comes back as the number of bytes stored.
    uint32_t size = sizeof bytes;
    uint32_t type = 0;
    ASSERT_EQ(key.queryValue("RedirectLastPlatform", &type, bytes, &size), 0);
    EXPECT_EQ(type, platform::REG_SZ);
    // The explicit length 5 takes in the literal's terminator: three letters, one byte for the
    // accented letter and the zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), std::string("Caf\xE9", 5));

    ASSERT_TRUE(writeRegistryString(key, "LastDir", String()));
    // The "?" would appear if the value were absent, so this proves that an empty text is really
    // stored.
    EXPECT_EQ(key.queryString("LastDir").value_or("?"), "");
    EXPECT_FALSE(writeRegistryString(platform::RegistryKey(), "LastDir", wide));
}

TEST(ResourceStrings, RegisteredTablesByModule)
{
    static const ResourceStringEntry program[] = {{1, "Open"}, {17, "Caf\xE9"}, {200, ""}};
    static const ResourceStringEntry other[] = {{1, "Other module"}};
    // An invented handle that only has to differ from null and from the others used here.
    auto* module = reinterpret_cast<platform::HINSTANCE>(0x1000);
    registerStringTable(nullptr, program, 3);
    registerStringTable(module, other, 1);

    // Id 1 exists in both tables, so the module has to take part in the lookup. Id 200 is
    // registered with an empty text and counts as not found, just like the unknown id 2 and the
    // module that has no table.
    struct Case {
        platform::HINSTANCE module;
        uint32_t id;
        bool found;
        std::string value;
    } cases[] = {
        {nullptr, 1, true, "Open"},  {nullptr, 17, true, "Caf\xE9"}, {nullptr, 200, false, ""},
        {nullptr, 2, false, ""},     {module, 1, true, "Other module"},
        {reinterpret_cast<platform::HINSTANCE>(0x2000), 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        String out;
        EXPECT_EQ(loadResourceString(c.module, c.id, out), c.found);
        if (c.found) {
            EXPECT_EQ(text(out), c.value);
            EXPECT_EQ(out.codePage(), ansiCodePage());
        }
    }
    // Registering a null table of no entries withdraws the one the module had.
    registerStringTable(module, nullptr, 0);
    String out;
    EXPECT_FALSE(loadResourceString(module, 1, out));
    // Tables stay registered beyond a test, so the null module's table is withdrawn too and later
    // tests do not find it.
    registerStringTable(nullptr, nullptr, 0);
}

TEST(ResourceStrings, TextsReadWhileTheirTableIsReplaced)
{
    // A module's table replaced and freed while another thread reads from
    // it: every read gives the whole text or nothing.
    auto* module = reinterpret_cast<platform::HINSTANCE>(0x3000);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            String out;
            if (loadResourceString(module, 7, out)) {
                // Finding nothing is a valid outcome between two registrations; a text that is
                // found must be complete.
                ASSERT_EQ(text(out), std::string(64, 'q'));
            }
        }
    });
    for (int round = 0; round < 20000; ++round) {
        // The text and the entries are new in each round and freed at its end, so a reader still
        // holding the old table would touch freed memory.
        auto text = std::make_unique<std::string>(64, 'q');
        auto entries = std::make_unique<ResourceStringEntry[]>(1);
        entries[0] = {7, text->c_str()};
        registerStringTable(module, entries.get(), 1);
        // Has to come before the two owners go out of scope. Once it returns, no reader may still
        // be using the entries or their text.
        registerStringTable(module, nullptr, 0);
    }
    stop = true;
    // The reader uses stop and module by reference, so it must finish before they go; destroying a
    // thread that is still joinable would also end the program.
    reader.join();
}

} // namespace
