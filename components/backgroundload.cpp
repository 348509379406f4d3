#include "components/backgroundload.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <exception>
#include <malloc.h>
#include <thread>

#include "components/tapplication.h"
#include "layout/lazydocumentlayout.h"
#include "document/loader.h"

namespace {

constexpr int PollMs = 30;

struct SharedState {
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::unique_ptr<QTextDocument> document;
    std::exception_ptr error;
};

}  // namespace

std::unique_ptr<QTextDocument> loadInBackground(const QString& path, QWidget* parent, int progressDelayMs)
{
    // A document is hundreds of megabytes in many small pieces. glibc would
    // give the worker an arena of its own, grown a page range at a time,
    // which makes the same build about a fifth slower than on the main heap.
    static const bool oneArena = mallopt(M_ARENA_MAX, 1) == 1;
    (void)oneArena;

    auto state = std::make_shared<SharedState>();
    QThread* gui = QThread::currentThread();
    QEventLoop loop;
    std::thread worker([state, path, gui, &loop] {
        try {
            LoadOptions options;
            options.documentThread = gui;
            options.prepare = [](QTextDocument& document) {
                if (wantsLazyLayout(document))
                    installLazyLayout(document);
            };
            options.progress = [&state](qint64 done, qint64 total) {
                state->done = done;
                state->total = total;
                return !state->cancelled.load();
            };
            state->document = loadDocument(path, options);
        } catch (const LoadCancelled&) {
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        // Wakes the waiting loop at once instead of at its next poll.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    // Until the progress window shows, the window repaints but takes no
    // input, so nothing can start a second load or search a half-built view.
    QTimer poll;
    poll.setInterval(PollMs);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> dialog;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (state->finished) {
            loop.quit();
            return;
        }
        if (!dialog && clock.elapsed() >= progressDelayMs) {
            dialog = std::make_unique<QProgressDialog>(
                QStringLiteral("Loading \"%1\"").arg(QFileInfo(path).fileName()), QStringLiteral("Cancel"), 0, 1000,
                parent);
            dialog->setWindowTitle(applicationTitle());
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop, [&] {
                state->cancelled = true;
            });
            dialog->show();
            loop.quit();   // to take input again, now that the dialog guards the window
        }
        if (dialog) {
            const qint64 total = state->total;
            dialog->setValue(total > 0 ? int(1000 * state->done / total) : 0);
        }
    });
    poll.start();
    while (!state->finished)
        loop.exec(dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    poll.stop();
    worker.join();
    dialog.reset();

    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(state->document);
}

void discardInBackground(QTextDocument* document)
{
    if (!document)
        return;
    constexpr int SmallDocument = 1'000'000;
    if (document->characterCount() < SmallDocument) {
        delete document;
        return;
    }
    if (auto* lazy = qobject_cast<LazyDocumentLayout*>(document->documentLayout()))
        lazy->setBackgroundLayoutEnabled(false);
    static QThread* const reaper = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("document reaper"));
        thread->start(QThread::LowPriority);
        return thread;
    }();
    document->setParent(nullptr);
    document->moveToThread(reaper);
    QMetaObject::invokeMethod(document, [document] { delete document; }, Qt::QueuedConnection);
}
