// Test helper: broadcast <name> <wParam> registers the message name and
// broadcasts it to the top-level windows of the user's processes, as
// handheld connection software announces a connection.
#include "platform/Message.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const platform::UINT message = platform::registerWindowMessage(argv[1]);
    if (message == 0)
        return 3;
    return platform::broadcastMessage(message, platform::WPARAM(std::atoi(argv[2])), 0) ? 0 : 4;
}
