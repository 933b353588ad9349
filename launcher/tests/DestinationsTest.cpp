// The destination list: what the providers report, sorted by name.
#include "launcher/Destinations.h"
#include "platform/io/HandheldSoftware.h"

#include "support/LauncherTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace launcher;
using platform::HandheldSoftware;

namespace {

// Checks which handheld software ends up in the launcher's list and in what order. The tests
// install or remove simulated software, rebuild the list and compare it as "name/platformId" texts
// made by the helper here, so one comparison covers order, name and id together. The sort is also
// tried alone on a hand-made list, and single providers are asked directly.
std::vector<std::string> names(foundation::Storage<Destination>& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.count(); ++i) {
        foundation::String n(list.get(i)->displayName);
        out.push_back(std::string(n.cStr() ? n.cStr() : "") + "/" + std::to_string(list.get(i)->platformId));
    }
    return out;
}

TEST(Destinations, ListsTheInstalledSoftwareByName)
{
    launchertest::TempRoot root(true);
    foundation::Storage<Destination> list;
    ASSERT_TRUE(buildDestinations(list));
    EXPECT_EQ(list.count(), 0u);

    ASSERT_TRUE(platform::installHandheldSoftware(HandheldSoftware::Palm));
    ASSERT_TRUE(buildDestinations(list));
    EXPECT_EQ(names(list), (std::vector<std::string>{"Palm OS/4"}));

    // The order of installing differs from the order by name expected below, and so does the order
    // of the ids.
    for (HandheldSoftware k : {HandheldSoftware::WindowsCe, HandheldSoftware::Casio, HandheldSoftware::Psion,
             HandheldSoftware::Nokia, HandheldSoftware::Pendra, HandheldSoftware::QuilloxDesktop})
        ASSERT_TRUE(platform::installHandheldSoftware(k));
    ASSERT_TRUE(buildDestinations(list));
    EXPECT_EQ(names(list), (std::vector<std::string>{"Casio BE/1", "Nokia/3", "Palm OS/4", "Pendra/5",
                               "Psion (EPOC32 R3-R5)/2", "QUILLOX/6", "Windows CE / PocketPC/0"}));

    // Removing one takes it off the list; the list is emptied first.
    ASSERT_TRUE(platform::removeHandheldSoftware(HandheldSoftware::Nokia));
    ASSERT_TRUE(platform::removeHandheldSoftware(HandheldSoftware::WindowsCe));
    ASSERT_TRUE(buildDestinations(list));
    EXPECT_EQ(names(list), (std::vector<std::string>{"Casio BE/1", "Palm OS/4", "Pendra/5", "Psion (EPOC32 R3-R5)/2",
                               "QUILLOX/6"}));
}

TEST(Destinations, SortIgnoresCaseAndKeepsEqualNamesInOrder)
{
    foundation::Storage<Destination> list;
    // The ids number the input, which tells equal names apart: the two spellings of alpha must
    // come out as 2, 4 and the three of beta as 1, 3, 5, which an unstable sort would not promise.
    const std::pair<const char*, int32_t> input[] = {{"beta", 1}, {"Alpha", 2}, {"BETA", 3}, {"alpha", 4}, {"Beta", 5}};
    for (auto [name, id] : input) {
        Destination d;
        d.displayName = foundation::String::fromCString(name);
        d.platformId = id;
        list.append(d);
    }
    ASSERT_TRUE(sortDestinations(list));
    EXPECT_EQ(names(list), (std::vector<std::string>{"Alpha/2", "alpha/4", "beta/1", "BETA/3", "Beta/5"}));
}

TEST(Destinations, LibraryProvidersAreAskedByLibraryName)
{
    launchertest::TempRoot root(true);
    EXPECT_FALSE(platform::handheldLibraryPresent("rapi.dll"));
    ASSERT_TRUE(platform::installHandheldSoftware(HandheldSoftware::WindowsCe));
    EXPECT_TRUE(platform::handheldLibraryPresent("rapi.dll"));
    EXPECT_TRUE(platform::handheldLibraryPresent("RAPI.DLL")); // registry names ignore case
    EXPECT_FALSE(platform::handheldLibraryPresent("pcladp.dll"));
    EXPECT_FALSE(platform::handheldLibraryPresent(""));
    Destination d;
    EXPECT_TRUE(detectWindowsCe(d));
    // Only the Windows CE software is installed at this point, and d is reused: the id checked
    // next must have been overwritten by a call that answered false.
    EXPECT_FALSE(detectCasio(d));
    EXPECT_EQ(d.platformId, foundation::PLATFORM_CASIO); // filled whatever the answer
}

} // namespace
