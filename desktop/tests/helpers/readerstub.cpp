// Stands in for the reader: writes whether the manager's window shows, then
// its arguments, one a line, to the file that READER_STUB_OUT names.
#include "platform/Window.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    const char* out = std::getenv("READER_STUB_OUT");
    if (!out)
        return 2;
    const platform::HWND manager = platform::findWindow(nullptr, "QUILLOX Desktop Manager");
    const std::string part = std::string(out) + ".part";
    {
        std::ofstream f(part);
        f << (manager && platform::isWindowVisible(manager) ? "shown" : "not shown") << "\n";
        for (int i = 1; i < argc; ++i)
            f << argv[i] << "\n";
    }
    return std::rename(part.c_str(), out) == 0 ? 0 : 1;
}
