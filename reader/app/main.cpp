// The reader program: its arguments form one command line (a book's path),
// each one quoted where it holds a blank.
#include "reader/app/ReaderApplication.h"
#include "reader/app/StartUp.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return reader::winMain(nullptr, reader::commandLineOf(arguments));
}
