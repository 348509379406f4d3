#include "components/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

const QCommandLineOption HelpOption({QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Shows this help and exits."));

// Qt's own options are single words after one dash, so ours are read the
// same way: "-style" is an option, never -s -t -y -l -e.
void describe(QCommandLineParser& parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Opens an RTF document in an editable view and finds text in it.\n"
                       "Qt's own options (-platform, -style, ...) are taken as well.\n"
                       "Exit status: 0, or 2 when the command line cannot be used."));
    parser.addOption(HelpOption);
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A file to open (RTF, or plain text); only the first is opened."),
                                 QStringLiteral("[FILE...]"));
}

void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

}  // namespace

std::optional<int> answerHelpOrVersion(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    // Qt has not taken its options out yet: they are unknown here, and
    // whatever they cost the parse does not matter for these two.
    (void)parser.parse(arguments);
    if (parser.isSet(QStringLiteral("version"))) {
        print(stdout, QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n');
        return 0;
    }
    if (parser.isSet(HelpOption)) {
        // The usage line names the program as it was started, which the
        // parser learns from an application object.
        QCoreApplication application(argc, argv);
        print(stdout, parser.helpText());
        return 0;
    }
    return std::nullopt;
}

std::optional<QString> startFile(const QStringList& arguments)
{
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(arguments)) {
        print(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + parser.errorText()
                          + QStringLiteral("\nTry '--help' for more information.\n"));
        return std::nullopt;
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return QString();
    return QFileInfo(files.first()).absoluteFilePath();
}
