// The entry routine. The program takes no command line of its own; Qt's
// platform options still reach Qt. A Linux process carries no show command,
// so the window always opens as laid out.

#include "Unit1.h"
#include "components/tapplication.h"

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    application.CreateForm(Form1);
    return application.Run();
}
