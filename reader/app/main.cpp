// The reader program: the arguments form one command line (a book's path).
#include "reader/app/ReaderApplication.h"

#include "platform/Text.h"

#include <string>

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line.push_back(' ');
        line += argv[i];
    }
    return reader::winMain(nullptr, platform::utf8ToAnsi(line).c_str());
}
