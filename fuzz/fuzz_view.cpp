// The view: a document loaded through the program's own path, then laid out
// and painted at its start, its end (as Ctrl+End goes there) and a place in
// the middle. Run with libFuzzer's -timeout, so that a layout that takes
// long is a finding like a crash.
//
// RTFSEARCH_FUZZ_VIEW_KNOWN_FAULTS may name checks whose failure is a known
// fault not yet fixed, comma-separated ("end-out-of-sight",
// "caret-out-of-sight"): such a failure is printed and the input goes on, so
// that a run of a fixed time still looks for everything else. Unset or
// empty, as scripts/fuzz leaves it, every check fails.

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "components/tapplication.h"
#include "components/trichedit.h"
#include "document/loader.h"

namespace {

[[noreturn]] void failed(const char* what)
{
    std::fprintf(stderr, "view check failed: %s\n", what);
    std::abort();
}

// A known fault is printed and the input goes on; any other failure aborts.
void failedUnlessKnown(const char* name, const char* what)
{
    static const QStringList known = qEnvironmentVariable("RTFSEARCH_FUZZ_VIEW_KNOWN_FAULTS").split(u',');
    if (!known.contains(QLatin1String(name)))
        failed(what);
    std::fprintf(stderr, "view check failed, a known fault: %s\n", what);
}

// The input goes to the view through a file in memory, named by its
// descriptor: a directory on disk would be left behind by every process
// libFuzzer kills for a timeout, and the view's findings are timeouts.
int inputFile = -1;
TRichEdit* view = nullptr;

void paintAt(int position)
{
    QTextCursor cursor(view->document());
    cursor.setPosition(position);
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
    view->viewport()->repaint();
    if (!view->viewport()->rect().intersects(view->cursorRect()))
        failedUnlessKnown("caret-out-of-sight", "the caret is out of sight after scrolling to it");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    inputFile = memfd_create("fuzz_view-input", MFD_CLOEXEC);
    if (inputFile < 0)
        failed("cannot make the input file");
    view = new TRichEdit;
    view->resize(833, 437);
    view->show();
    QApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(inputFile);
    if (ftruncate(inputFile, 0) != 0 || pwrite(inputFile, data, size, 0) != ssize_t(size))
        failed("cannot write the input file");
    try {
        view->LoadFromFile(path);
    } catch (const LoadError&) {
        return 0;
    }
    view->viewport()->repaint();
    const int end = view->document()->characterCount() - 1;

    QKeyEvent ctrlEnd(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(view, &ctrlEnd);
    view->viewport()->repaint();
    if (view->textCursor().position() != end)
        failed("Ctrl+End did not reach the end");
    if (!view->viewport()->rect().intersects(view->cursorRect()))
        failedUnlessKnown("end-out-of-sight", "the end is out of sight after Ctrl+End");
    const QScrollBar* bar = view->verticalScrollBar();
    if (bar->maximum() < 0 || bar->value() > bar->maximum())
        failed("the scroll bar left its range");

    paintAt(end / 2);
    paintAt(0);
    QApplication::processEvents();
    return 0;
}
