// A private INKVALE_ROOT for one test, so parallel tests never share a
// namespace of named objects; removed again at the end.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace kerneltest {

class TestRoot {
public:
    TestRoot()
    {
        static std::atomic<int> serial {0};
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path()
            / ("inkvale-kernel-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + "-"
                + std::to_string(rd()));
        std::filesystem::create_directories(path_);
        setenv("INKVALE_ROOT", path_.c_str(), 1);
    }
    ~TestRoot()
    {
        unsetenv("INKVALE_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path runDir() const { return path_ / "run"; }

private:
    std::filesystem::path path_;
};

} // namespace kerneltest
