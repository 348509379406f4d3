#include "components/backgroundload.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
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
    // Set before firstPartReady, taken by the GUI thread after it.
    std::unique_ptr<QTextDocument> firstPart;
    std::atomic<bool> firstPartReady{false};
};

// The progress bar is the whole load's; the first part only heeds Cancel.
// A first part that fails is not shown: the whole load fails the same way,
// and its error is the one shown.
void buildFirstPart(const QString& path, LoadOptions options, qint64 bytes, SharedState& state, QEventLoop& loop)
{
    options.byteLimit = bytes;
    options.progress = [&state](qint64, qint64) { return !state.cancelled.load(); };
    try {
        state.firstPart = loadDocument(path, options);
    } catch (const LoadError&) {
        return;
    }
    state.firstPartReady = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
}

// While a load runs, no window takes input but the progress window: nothing
// can start a second load or search a half-built view, and what the user
// typed or clicked meanwhile is dropped, not delivered late. Closing the
// main window is never dropped: it cancels the load, as Cancel does, and
// the window closes once the load has let go. The progress window is not
// modal for this: Qt drops a window system's close of a window that a modal
// one blocks.
class LoadGuard : public QObject {
public:
    LoadGuard(QWidget* window, std::atomic<bool>& cancelled)
        : m_window(window), m_cancelled(cancelled)
    {
        qApp->installEventFilter(this);
    }

    void setProgressWindow(QWidget* progress) { m_progress = progress; }

    // After the load: the close it held back, done now.
    void closeIfAsked()
    {
        if (m_closeAsked && m_window)
            QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && watched == m_window) {
            m_closeAsked = true;
            m_cancelled = true;
            event->ignore();
            return true;
        }
        return isInput(event->type()) && !inProgressWindow(watched);
    }

private:
    static bool isInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

    bool inProgressWindow(QObject* watched) const
    {
        if (!m_progress)
            return false;
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return widget == m_progress || m_progress->isAncestorOf(widget);
        return watched == static_cast<QObject*>(m_progress->windowHandle());
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_progress;
    std::atomic<bool>& m_cancelled;
    bool m_closeAsked = false;
};

}  // namespace

std::unique_ptr<QTextDocument> loadInBackground(
    const QString& path, QWidget* parent, int progressDelayMs, const std::optional<QFont>& defaultFont,
    const std::function<void(std::unique_ptr<QTextDocument>)>& showFirstPart, FirstPartSizes sizes)
{
    // A document is hundreds of megabytes in many small pieces. glibc would
    // give the worker an arena of its own, grown a page range at a time,
    // which makes the same build about a fifth slower than on the main heap.
    static const bool oneArena = mallopt(M_ARENA_MAX, 1) == 1;
    (void)oneArena;

    auto state = std::make_shared<SharedState>();
    QThread* gui = QThread::currentThread();
    QEventLoop loop;
    const bool wantsFirstPart = bool(showFirstPart);
    std::thread worker([state, path, gui, defaultFont, wantsFirstPart, sizes, &loop] {
        try {
            LoadOptions options;
            options.documentThread = gui;
            options.defaultFont = defaultFont;
            options.prepare = [](QTextDocument& document) {
                if (wantsLazyLayout(document))
                    installLazyLayout(document);
            };
            options.progress = [&state](qint64 done, qint64 total) {
                state->done = done;
                state->total = total;
                return !state->cancelled.load();
            };
            const qint64 fileBytes = QFileInfo(path).size();
            if (wantsFirstPart && fileBytes >= sizes.fromFileBytes)
                buildFirstPart(path, options, std::min(sizes.bytes, fileBytes / FirstPartOfFile), *state, loop);
            state->document = loadDocument(path, options);
        } catch (const LoadCancelled&) {
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        // Wakes the waiting loop at once instead of at its next poll.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    LoadGuard guard(parent ? parent->window() : nullptr, state->cancelled);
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
        if (!dialog && clock.elapsed() >= progressDelayMs && !state->cancelled) {
            dialog = std::make_unique<QProgressDialog>(
                QStringLiteral("Loading \"%1\"").arg(QFileInfo(path).fileName()), QStringLiteral("Cancel"), 0, 1000,
                parent);
            dialog->setWindowTitle(applicationTitle());
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop, [&] {
                state->cancelled = true;
            });
            guard.setProgressWindow(dialog.get());
            dialog->show();
        }
        if (dialog) {
            const qint64 total = state->total;
            dialog->setValue(total > 0 ? int(1000 * state->done / total) : 0);
        }
    });
    poll.start();
    while (!state->finished) {
        loop.exec();
        // Outside the event loop's dispatch: nothing the view does with it
        // runs inside one of the loop's events.
        if (!state->finished && !state->cancelled && state->firstPartReady.exchange(false)) {
            // Shown only until the whole arrives: laid out as far as it is
            // seen, no further. Laying out the rest in the GUI's idle time
            // made the whole of a 100 MB file arrive 0.7 to 0.9 s later.
            if (auto* lazy = qobject_cast<LazyDocumentLayout*>(state->firstPart->documentLayout()))
                lazy->setBackgroundLayoutEnabled(false);
            showFirstPart(std::move(state->firstPart));
        }
    }
    poll.stop();
    worker.join();
    dialog.reset();
    guard.closeIfAsked();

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
