// Program entry: hands the main window class to the runner and ends when it returns.
#include "Components/browser/HwbEngine.h"
#include "app/uMain.h"
#include "framework/CLMain.h"

int main(int argc, char* argv[])
{
    // The browser engine takes its link schemes only before the application object exists.
    InitHostedWBEngine();
    return RunCLApplication(argc, argv, frmMain);
}
