// Shell associations in a temporary registry.
#include "foundation/shell/ShellCommand.h"

#include "platform/system/Registry.h"
#include "support/StringSupport.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <string>

using namespace foundation;
using foundationtest::TestRoot;
using stringtest::narrow;
using stringtest::text;

namespace {

// Builds file associations key by key and checks which verb and command findShellCommand picks for
// an extension. An extension's default value names a type, and the type's Shell key holds the
// verbs, each with its own command key. The table hands a wanted verb in, or none, and reads verb,
// type and command back from the same call. The type is compared for failed lookups too, which
// shows how far each one got.
const platform::RegistryKey classes(platform::RegistryHive::ClassesRoot);

void setDefault(const std::string& path, const std::string& value)
{
    platform::RegistryKey key;
    // A failed ASSERT returns from this helper only: the calling test is marked as failed but goes
    // on with its setup.
    ASSERT_EQ(classes.createKey(path, key), 0) << path;
    ASSERT_EQ(key.setString("", value), 0) << path;
}

void addVerb(const std::string& type, const std::string& verb)
{
    // For Book.File and read this stores "/opt/read" "%1" under Book.File\Shell\read\command, so
    // the command tells which verb was chosen.
    setDefault(type + "\\Shell\\" + verb + "\\command", "\"/opt/" + verb + "\" \"%1\"");
}

} // namespace

TEST(ShellCommand, VerbChoice)
{
    TestRoot root;
    setDefault(".prc", "Book.File");
    setDefault(".htm", "Page.File");
    setDefault(".txt", "Text.File");
    setDefault(".odd", "Odd.File");
    setDefault(".nos", "NoShell.File");
    setDefault(".none", "NoVerb.File");
    setDefault(".gap", "Gap.File");
    setDefault(".empty", "");
    // Book.File names its default verb; Page.File has none but "open";
    // Text.File has neither; Gap.File's default verb has no command.
    addVerb("Book.File", "open");
    addVerb("Book.File", "read");
    setDefault("Book.File\\Shell", "read");
    addVerb("Page.File", "edit");
    // The capital matters: the .htm case expects the verb open but the command /opt/Open. Since
    // edit is added first, taking the first verb would fail the case.
    addVerb("Page.File", "Open");
    addVerb("Text.File", "print");
    addVerb("Text.File", "view");
    setDefault("Gap.File\\Shell", "missing");
    // This verb has a command, yet the .gap case expects failure: a default naming a missing verb
    // is not replaced by open.
    addVerb("Gap.File", "open");
    setDefault("NoShell.File", "a type without verbs");
    platform::RegistryKey shell;
    // The Shell key exists but stays empty, unlike NoShell.File, which has no such key.
    ASSERT_EQ(classes.createKey("NoVerb.File\\Shell", shell), 0);

    const struct {
        const char* extension;
        const char* verbIn;
        bool found;
        const char* verb;
        const char* type;
        const char* command;
    } cases[] = {
        {".prc", "", true, "read", "Book.File", "\"/opt/read\" \"%1\""},
        {".PRC", "", true, "read", "Book.File", "\"/opt/read\" \"%1\""},
        {".prc", "open", true, "open", "Book.File", "\"/opt/open\" \"%1\""},
        {".htm", "", true, "open", "Page.File", "\"/opt/Open\" \"%1\""},
        {".txt", "", true, "print", "Text.File", "\"/opt/print\" \"%1\""}, // the first verb
        {".txt", "view", true, "view", "Text.File", "\"/opt/view\" \"%1\""},
        {".txt", "edit", false, "edit", "Text.File", ""},
        {".gap", "", false, "missing", "Gap.File", ""},
        {".nos", "", false, "", "NoShell.File", ""},
        {".none", "", false, "", "NoVerb.File", ""},
        {".empty", "", false, "", "", ""},
        {".odd", "", false, "", "Odd.File", ""},
        {".xyz", "", false, "", "", ""},
        {"", "", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " verb '" + c.verbIn + "'");
        // The verb is both input and output, so each case needs a fresh String.
        String verb = narrow(c.verbIn), type, command;
        EXPECT_EQ(findShellCommand(narrow(c.extension), verb, type, command), c.found);
        if (c.found) {
            EXPECT_EQ(text(verb), c.verb);
            EXPECT_EQ(verb.codePage(), ansiCodePage());
            EXPECT_EQ(text(command), c.command);
        }
        EXPECT_EQ(text(type), c.type);
    }

    // A UTF-16 extension is looked up as ANSI text.
    String verb, type, command;
    EXPECT_TRUE(findShellCommand(stringtest::wide(u".prc"), verb, type, command));
    EXPECT_EQ(text(type), "Book.File");
}
