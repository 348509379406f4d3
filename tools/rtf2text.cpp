// Prints what "Load RTF File" makes of a file, or counts the hits "Go to
// Next" would step through.
//   rtf2text FILE
//   rtf2text --count TEXT [--match-case] [--whole-word] FILE
//   rtf2text --help | --version

#include <QGuiApplication>
#include <QStringView>
#include <QTextDocument>
#include <cstdio>

#include "search/documentsearch.h"
#include "components/errortext.h"
#include "document/loader.h"
#include "document/plaintextexport.h"

namespace {

constexpr char Usage[] = "usage: rtf2text FILE\n"
                         "       rtf2text --count TEXT [--match-case] [--whole-word] FILE\n"
                         "       rtf2text --help | --version\n";

constexpr char Help[] = "\n"
                        "Prints the text rtfsearch loads from FILE, or with --count how many times\n"
                        "\"Go to Next\" would find TEXT in it.\n"
                        "\n"
                        "  --count TEXT    count the hits of TEXT (case ignored unless --match-case)\n"
                        "  --match-case    only hits in the same upper and lower case\n"
                        "  --whole-word    only hits that are whole words\n"
                        "  --help          print this help and exit\n"
                        "  --version       print the version and exit\n"
                        "\n"
                        "Exit status:\n"
                        "  0  the text or the count was printed\n"
                        "  1  FILE could not be loaded (the reason on standard error)\n"
                        "  2  the command line cannot be used (this usage on standard error)\n";

int usage()
{
    std::fputs(Usage, stderr);
    return 2;
}

void write(FILE* stream, QStringView text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Streams the lines out in UTF-8 through a modest buffer: a large document's
// text is never held twice.
void writeLines(const QTextDocument& document)
{
    constexpr qsizetype Slice = 1 << 20;
    QString pending;
    pending.reserve(Slice);
    writeDocumentLines(document, [&pending](QStringView text) {
        // A long paragraph goes out in slices, never copied whole.
        while (!text.isEmpty()) {
            qsizetype take = std::min(text.size(), Slice - pending.size());
            if (take < text.size() && take > 0 && text[take - 1].isHighSurrogate())
                --take;
            pending.append(text.first(take));
            text = text.sliced(take);
            if (pending.size() >= Slice - 1) {
                write(stdout, pending);
                pending.clear();
            }
        }
    });
    pending.append(u'\n');
    write(stdout, pending);
}

qint64 countHits(const QTextDocument& document, const QString& needle, SearchOptions options)
{
    const int length = document.characterCount() - 1;
    qint64 hits = 0;
    int start = 0;
    for (;;) {
        const int found = findInRange(document, needle, start, length - start, options);
        if (found < 0)
            return hits;
        ++hits;
        start = found + int(needle.size());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    QString file;
    QString needle;
    bool counting = false;
    SearchOptions options;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help")) {
            std::fputs(Usage, stdout);
            std::fputs(Help, stdout);
            return 0;
        }
        if (arg == QLatin1String("--version")) {
            std::fputs("rtf2text " RTFSEARCH_VERSION "\n", stdout);
            return 0;
        }
        if (arg == QLatin1String("--count") && i + 1 < args.size()) {
            counting = true;
            needle = args[++i];
        } else if (arg == QLatin1String("--match-case")) {
            options |= SearchOption::MatchCase;
        } else if (arg == QLatin1String("--whole-word")) {
            options |= SearchOption::WholeWord;
        } else if (file.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            file = arg;
        } else {
            return usage();
        }
    }
    if (file.isEmpty())
        return usage();

    std::unique_ptr<QTextDocument> document;
    try {
        document = loadDocument(file);
    } catch (const LoadError& error) {
        write(stderr, withFullStop(QString::fromUtf8(error.what())) + u'\n');
        if (!error.detail().empty())
            write(stderr, QString::fromUtf8(error.detail()) + u'\n');
        return 1;
    } catch (const std::exception& error) {
        write(stderr, withFullStop(QString::fromUtf8(error.what())) + u'\n');
        return 1;
    }
    if (counting)
        write(stdout, QString(QString::number(countHits(*document, needle, options)) + u'\n'));
    else
        writeLines(*document);
    std::fflush(stdout);
    // The process ends here; the system frees a large document far faster
    // than its destructor would.
    (void)document.release();
    return 0;
}
