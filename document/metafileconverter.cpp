#include "document/metafileconverter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <atomic>
#include <sys/resource.h>

#include "document/metafilebounds.h"

namespace {

std::atomic<int> conversionsStarted{0};

// Runs in the child between fork and exec, so it calls nothing but the
// system. A limit the child cannot lower to leaves it at its hard limit.
void limitChild()
{
    auto limit = [](int resource, rlim_t soft, rlim_t hard) {
        rlimit current{};
        if (getrlimit(resource, &current) == 0 && current.rlim_max != RLIM_INFINITY) {
            hard = std::min(hard, current.rlim_max);
            soft = std::min(soft, hard);
        }
        const rlimit wanted{soft, hard};
        setrlimit(resource, &wanted);
    };
    // At the soft limit the kernel sends SIGXCPU, which ends the helper; the
    // hard limit a second later kills it outright.
    limit(RLIMIT_CPU, metafilebounds::MaxConversionCpuSeconds, metafilebounds::MaxConversionCpuSeconds + 1);
    limit(RLIMIT_AS, metafilebounds::MaxConverterAddressSpace, metafilebounds::MaxConverterAddressSpace);
    // It writes no files and leaves no core dump when it breaks.
    limit(RLIMIT_FSIZE, 0, 0);
    limit(RLIMIT_CORE, 0, 0);
}

QString findHelper()
{
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        return {};
    for (const QString& candidate : {dir + QStringLiteral("/rtfsearch-metafile"), dir + QStringLiteral("/../rtfsearch-metafile")}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

}  // namespace

QString metafileHelperPath()
{
    static const QString path = findHelper();
    return path;
}

int metafileConversionsStarted()
{
    return conversionsStarted.load();
}

MetafileConversion convertMetafile(MetafileKind kind, QByteArrayView metafile)
{
    MetafileConversion result;
    const QString helper = metafileHelperPath();
    if (helper.isEmpty() || metafile.isEmpty() || size_t(metafile.size()) > metafilebounds::MaxMetafileBytes)
        return result;
    const std::string_view kindName = metafileKindName(kind);

    QProcess process;
    process.setProgram(helper);
    process.setArguments({QString::fromLatin1(kindName.data(), qsizetype(kindName.size()))});
    process.setProcessEnvironment(QProcessEnvironment());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier(limitChild);
    const QDeadlineTimer deadline(metafilebounds::MaxConversionMilliseconds);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return result;
    conversionsStarted.fetch_add(1);
    process.write(metafile.data(), metafile.size());
    process.closeWriteChannel();

    QByteArray svg;
    for (;;) {
        svg += process.readAllStandardOutput();
        if (size_t(svg.size()) > metafilebounds::MaxSvgBytes) {
            process.kill();
            process.waitForFinished(-1);
            return result;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired()) {
            process.kill();
            process.waitForFinished(-1);
            result.timedOut = true;
            return result;
        }
        // Waiting for output returns at once when the helper has closed its
        // end but not yet exited; then wait for the exit.
        const int left = int(std::max<qint64>(deadline.remainingTime(), 1));
        if (!process.waitForReadyRead(left) && process.state() != QProcess::NotRunning)
            process.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 1)));
    }
    svg += process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && size_t(svg.size()) <= metafilebounds::MaxSvgBytes)
        result.svg = std::move(svg);
    return result;
}
