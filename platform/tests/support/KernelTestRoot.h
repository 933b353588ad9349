// A private INKVALE_ROOT for one test, so parallel tests never share a
// namespace of named objects; removed again at the end.
#pragma once

#include "support/TempRoot.h"

#include <filesystem>

namespace kerneltest {

class TestRoot {
public:
    TestRoot() : root_(true) {}

    std::filesystem::path path() const { return root_.path(); }
    std::filesystem::path runDir() const { return path() / "run"; }

private:
    platformtest::TempRoot root_;
};

} // namespace kerneltest
