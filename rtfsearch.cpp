// The entry routine. Qt's platform options reach Qt; --help and --version
// are answered before any window exists; a file named on the command line
// opens once the window shows, as if picked in "Load RTF File". A Linux
// process carries no show command, so the window always opens as laid out.

#include "Unit1.h"
#include "components/commandline.h"
#include "components/tapplication.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("rtfsearch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RTFSEARCH_VERSION));
    if (const std::optional<int> answered = answerHelpOrVersion(argc, argv))
        return *answered;

    TApplication application(argc, argv);
    const std::optional<QString> file = startFile(QCoreApplication::arguments());
    if (!file)
        return ExitUsage;
    application.CreateForm(Form1);
    if (!file->isEmpty())
        Form1->OpenFile(*file);
    return application.Run();
}
