// The book-file launcher: the shell runs it for one ".prc" file.
#include "launcher/LauncherFlow.h"
#include "launcher/Resources.h"

int main(int argc, char** argv)
{
    launcher::installResources();
    launcher::LauncherServices services;
    return launcher::runLauncher(launcher::commandLineText(launcher::commandLineOf(argc, argv)), services);
}
