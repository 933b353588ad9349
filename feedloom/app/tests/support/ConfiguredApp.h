// A fixture with an application object in this process over a private root
// whose installation folder holds the given "config.xml".
#pragma once

#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/Resources.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace feedloomtest {

class ConfiguredAppTest : public ::testing::Test {
protected:
    // folder is below the root.
    void openApp(const char* config, const std::string& folder = "install")
    {
        install = root / folder;
        std::filesystem::create_directories(install);
        root.setInstallFolder(install + "/");
        platformtest::writeText(install + "/config.xml", config);
        feedloom::installResources();
        app = std::make_unique<feedloom::FeedloomApp>();
        app->loadConfiguration();
    }

    AppRoot root;
    std::string install;
    std::unique_ptr<feedloom::FeedloomApp> app;
};

} // namespace feedloomtest
