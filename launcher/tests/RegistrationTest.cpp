// The ".prc" association and the handler it had before.
#include "launcher/Registration.h"
#include "launcher/Resources.h"
#include "platform/system/Paths.h"
#include "platform/system/Text.h"

#include "support/LauncherTestSupport.h"

#include <gtest/gtest.h>

using namespace launcher;
using namespace launchertest;
using platform::RegistryHive;

namespace {

// Registers the launcher as the handler of ".prc" files in a test registry and follows the earlier
// handler through it: saved at registration, put back when the launcher is unregistered. The
// function here plays that earlier program by writing a class name and an open command, and tests
// that need a predecessor call it before they register. The remaining tests cover the saved pair
// of name and command on its own, and how a command line is built for a path. Each test that
// touches the registry makes its own temporary root first.
void seedOldHandler()
{
    setValue(RegistryHive::ClassesRoot, ".prc", "", "palm.file");
    setValue(RegistryHive::ClassesRoot, "palm.file\\Shell\\open\\command", "", "\"/opt/palm/install\" \"%1\"");
}

TEST(Registration, RegisteringTwiceKeepsTheFirstHandler)
{
    TempRoot root(true);
    installResources("en");
    seedOldHandler();
    EXPECT_EQ(registerLauncher(), 0);
    // By now ".prc" names the launcher's own class. Saving that would lose "palm.file", and
    // unregistering could no longer bring it back.
    EXPECT_EQ(registerLauncher(), 0);
    EXPECT_EQ(value(RegistryHive::LocalMachine, kReader, "RedirectOldName"), "palm.file");
    EXPECT_EQ(value(RegistryHive::LocalMachine, kReader, "RedirectOldCommand"), "\"/opt/palm/install\" \"%1\"");

    // The expected command and icon hold this path as ANSI text, so the system's UTF-8 form is
    // converted before it is compared.
    const std::string self = platform::utf8ToAnsi(platform::executablePathOs());
    EXPECT_EQ(value(RegistryHive::ClassesRoot, ".prc", ""), "inkvale.ebook");
    EXPECT_EQ(value(RegistryHive::ClassesRoot, ".prc", "Content Type"), "application/x-inkvale-ebook");
    EXPECT_EQ(value(RegistryHive::ClassesRoot, "inkvale.ebook", ""), "eBook");
    EXPECT_EQ(value(RegistryHive::ClassesRoot, "inkvale.ebook\\Shell", ""), "open");
    EXPECT_EQ(value(RegistryHive::ClassesRoot, "inkvale.ebook\\Shell\\open", ""), "Open");
    // Both the program and "%1" stand in quotes, so that paths with spaces remain one argument
    // each.
    EXPECT_EQ(value(RegistryHive::ClassesRoot, "inkvale.ebook\\Shell\\open\\command", ""), "\"" + self + "\" \"%1\"");
    EXPECT_EQ(value(RegistryHive::ClassesRoot, "inkvale.ebook\\DefaultIcon", ""), self + ",-202");

    EXPECT_EQ(unregisterLauncher(), 0);
    EXPECT_EQ(value(RegistryHive::ClassesRoot, ".prc", ""), "palm.file");
    // The saved name is removed once it has been put back, so a later registration does not find
    // an outdated one.
    EXPECT_EQ(value(RegistryHive::LocalMachine, kReader, "RedirectOldName"), "<none>");
    EXPECT_EQ(value(RegistryHive::ClassesRoot, "inkvale.ebook", ""), "eBook"); // the class stays
}

TEST(Registration, WithoutAHandlerBeforeUnregisteringRemovesTheExtension)
{
    TempRoot root(true);
    installResources("en");
    EXPECT_EQ(registerLauncher(), 0);
    EXPECT_EQ(value(RegistryHive::LocalMachine, kReader, "RedirectOldName"), "");
    EXPECT_EQ(unregisterLauncher(), 0);
    EXPECT_EQ(value(RegistryHive::ClassesRoot, ".prc", ""), "<no key>");
}

TEST(Registration, OwnClassIsNeverSavedAsThePreviousHandler)
{
    TempRoot root(true);
    installResources("en");
    EXPECT_EQ(registerLauncher(), 0);
    // The saved values are lost (an older version removed them): registering
    // again finds only the launcher's own class.
    platform::RegistryKey k;
    // Takes away the saved pair but leaves ".prc" pointing to the launcher, the state in which it
    // could mistake itself for the earlier program.
    ASSERT_EQ(platform::RegistryKey(RegistryHive::LocalMachine).openKey(kReader, k), 0);
    k.deleteValue("RedirectOldName");
    k.deleteValue("RedirectOldCommand");
    EXPECT_EQ(registerLauncher(), 0);
    EXPECT_EQ(value(RegistryHive::LocalMachine, kReader, "RedirectOldName"), "");
    EXPECT_EQ(value(RegistryHive::LocalMachine, kReader, "RedirectOldCommand"), "");
}

TEST(Registration, UnregisteringWithoutRegistrationChangesNothing)
{
    TempRoot root(true);
    seedOldHandler();
    EXPECT_FALSE(hasPreviousHandler());
    // The result 1 tells that there was nothing to undo, against 0 after a real registration. The
    // handler of the other program must stay untouched.
    EXPECT_EQ(unregisterLauncher(), 1);
    EXPECT_EQ(value(RegistryHive::ClassesRoot, ".prc", ""), "palm.file");
}

TEST(Registration, SavedHandlerRoundTrip)
{
    TempRoot root(true);
    foundation::String command, name;
    // Nothing is saved yet, so loading has to report failure.
    EXPECT_FALSE(loadPreviousHandler(command, &name));
    ASSERT_TRUE(savePreviousHandler(foundation::String::fromCString("x.class"), foundation::String::fromCString("x %1")));
    ASSERT_TRUE(loadPreviousHandler(command, &name));
    EXPECT_STREQ(command.cStr(), "x %1");
    EXPECT_STREQ(name.cStr(), "x.class");
    // Only the command asked for: true although the name is missing.
    platform::RegistryKey k;
    ASSERT_EQ(platform::RegistryKey(RegistryHive::LocalMachine).openKey(kReader, k), 0);
    k.deleteValue("RedirectOldName");
    // A null pointer means that the name is not wanted, so its absence does not matter. The next
    // call asks for it and fails on the same registry.
    EXPECT_TRUE(loadPreviousHandler(command, nullptr));
    EXPECT_FALSE(loadPreviousHandler(command, &name));
    // Counts a handler as present only when it is complete; the command that is still there does
    // not suffice.
    EXPECT_FALSE(hasPreviousHandler());
}

TEST(Registration, CommandForPath)
{
    // The path must end up in exactly one pair of quotes: those around "%1" are reused, a bare
    // "%1" gets its own, and a command without "%1" has the quoted path added at its end. A quote
    // inside the path would close the argument early, so no command is built.
    struct Case {
        const char* name;
        const char* command;
        const char* path;
        bool built;
        const char* result;
    } cases[] = {
        {"%1 in quotes keeps them", "\"/opt/p\" \"%1\"", "/b/my book.prc", true, "\"/opt/p\" \"/b/my book.prc\""},
        {"bare %1 is quoted", "/opt/p %1 -x", "/b/my book.prc", true, "/opt/p \"/b/my book.prc\" -x"},
        {"no %1 appends", "/opt/p -open", "/b/a.prc", true, "/opt/p -open \"/b/a.prc\""},
        {"every %1", "p %1 \"%1\"", "/a", true, "p \"/a\" \"/a\""},
        {"a quote in the path is refused", "p \"%1\"", "/b/\"x.prc", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(commandForPath(c.command, c.path, out), c.built);
        // After a refusal the output text is not compared; callers should go by the returned bool.
        if (c.built) {
            EXPECT_EQ(out, c.result);
        }
    }
}

} // namespace
