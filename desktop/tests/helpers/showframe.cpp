// Shows the manager's main frame on the display until it is closed, for a
// look at the window before the program's own start-up exists.
#include "desktop/ui/MainFrame.h"

int main()
{
    desktop::CComThread link;
    desktop::CMainFrame frame(link);
    if (!frame.CreateFrame(100, 100))
        return 1;
    frame.ShowWindow(1);
    return desktop::RunMessageLoop();
}
