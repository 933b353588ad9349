// The desktop manager: one instance per user, filing the title files it is
// given and sending the reader's hand-offs to the card.
#include "desktop/QuilloxDesktopApp.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    desktop::CQuilloxDesktopApp app(std::vector<std::string>(argv + 1, argv + argc));
    if (!app.InitInstance())
        return app.ExitInstance();
    return app.Run();
}
