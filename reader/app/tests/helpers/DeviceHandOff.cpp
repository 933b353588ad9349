// Both ends of the reader's hand-off to the device-send job. Started with a
// book path, it hands the book to "quillox" through the controller, which
// starts this very program again; started so ("/sendtopda=quillox" and a
// path), it writes its arguments, one a line, to the path + ".sent".
// Exit 0 when the hand-off started (or the arguments were written).
#include "reader/app/commands/ReaderController.h"

#include "foundation/text/ByteString.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "/sendtopda=quillox") == 0) {
        const std::string part = std::string(argv[2]) + ".part";
        std::FILE* out = std::fopen(part.c_str(), "w");
        if (!out)
            return 1;
        std::fprintf(out, "%s\n%s\n", argv[1], argv[2]);
        if (std::fclose(out) != 0)
            return 1;
        return std::rename(part.c_str(), (std::string(argv[2]) + ".sent").c_str()) == 0 ? 0 : 1;
    }
    if (argc != 2)
        return 2;
    reader::ReaderController controller;
    const foundation::ByteString book(reinterpret_cast<const uint8_t*>(argv[1]), uint32_t(std::strlen(argv[1])));
    const foundation::ByteString device(reinterpret_cast<const uint8_t*>("quillox"), 7);
    return controller.sendToDevice(book, device) ? 0 : 3;
}
