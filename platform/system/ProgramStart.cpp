// What every program of the suite needs before its own start: each links
// this library, so it runs as the library loads, before main.
#include <csignal>

namespace platform {

namespace {

// A write past the file-size limit (ulimit -f) would kill the program with
// SIGXFSZ; ignored, the write fails with EFBIG and is reported like a full
// disk. Programs started through the platform get the default back.
[[maybe_unused]] const bool fileSizeSignalIgnored = [] { return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();

} // namespace

} // namespace platform
