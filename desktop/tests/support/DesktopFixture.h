// What the desktop manager's tests share: a private root (registry, user
// folders, temporary folder) with "Personal" pointing at a documents folder
// inside it, a responder that answers and records every message box, and
// title records built from bytes the test can see.
#pragma once

#include "desktop/TitleRecord.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace desktoptest {

struct Shown {
    std::string caption;
    std::string text;
};

class DesktopTest : public ::testing::Test {
protected:
    DesktopTest();
    ~DesktopTest() override;

    // The message boxes shown since the test began (or since the last call
    // of clearShown).
    std::vector<Shown> shown() const;
    void clearShown();
    // The store folder the fixture's "Personal" leads to.
    std::string storePath() const { return root_ / "Documents/My QUILLOX Files"; }
    // Names of the files in a folder (plain files only), sorted.
    static std::vector<std::string> filesIn(const std::string& folder);

    platformtest::TempRoot root_{true};

private:
    std::optional<std::string> oldDirectory_;
};

// content[i] = i * 31 + seed, so that two contents of one length differ.
std::vector<uint8_t> pattern(size_t n, uint8_t seed = 7);

// A record of a type with a name, file name and title, and content.
desktop::CQvb makeRecord(uint16_t type, const std::string& name, const std::string& fileName,
    const std::string& title, std::vector<uint8_t> content);

// The records written back to back as a new file; false when it fails.
bool writeRecords(const std::string& path, std::vector<desktop::CQvb*> records);

// Dispatches the thread's messages until done() holds; false after the
// seconds given.
bool pumpMessagesUntil(const std::function<bool()>& done, int seconds = 30);

// The file's bytes ("" when missing).
std::string fileBytes(const std::string& path);

} // namespace desktoptest
