// The web-content program: keeps Gazzel subscriptions, updates them and
// publishes their books; one instance per user.
#include "feedloom/app/ProgramStart.h"
#include "feedloom/core/ProgramProfile.h"
#include "foundation/shell/CommandLine.h"
#include "platform/system/Process.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    feedloom::installProgramProfile();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return feedloom::winMain(foundation::commandLineOf(arguments), platform::startupShowCommand());
}
