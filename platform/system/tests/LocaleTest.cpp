// The language the launcher's texts follow.
#include "platform/system/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Locale, LanguageFromTheEnvironment)
{
    const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")};
    // The values are copied because setenv and unsetenv may invalidate what getenv returned. After
    // that, the pointers in saved only tell a variable that was set from one that was not.
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    struct Case {
        const char *all, *messages, *lang, *expected;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, "fr_FR", "de_DE.UTF-8", "fr"},
        {"es_ES.UTF-8", "fr_FR", "de_DE", "es"},
        {"", "", "C", "en"},
        {nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, nullptr, "en"},
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG: with es_ES.UTF-8, fr_FR and de_DE the
    // answer is es. C, POSIX and no setting give en.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        const char* values[3] = {c.all, c.messages, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        // A plain expectation lets the loop go on after a mismatch, so the restoring code below is
        // still reached.
        EXPECT_EQ(platform::userLanguage(), c.expected);
    }
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(names[i], keep[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

} // namespace
