#pragma once
// Shared by the benchmarks that open files in the view.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTextDocument>

#include "components/trichedit.h"

// The time from clock's start to the end of the first paint of a document
// other than the one the view had when the filter was made: a large file's
// first part, painted while the whole still loads.
class FirstPartPaint : public QObject {
public:
    FirstPartPaint(TRichEdit& view, const QElapsedTimer& clock)
        : m_view(view), m_before(view.document()), m_clock(clock)
    {
        view.viewport()->installEventFilter(this);
    }
    // -1 when no first part was painted.
    double ms() const { return m_ms; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_painting || m_ms >= 0 || m_view.document() == m_before)
            return false;
        // Through the scroll area's own filter, which does the painting.
        m_painting = true;
        QCoreApplication::sendEvent(watched, event);
        m_painting = false;
        m_ms = double(m_clock.nsecsElapsed()) / 1e6;
        return true;
    }

private:
    TRichEdit& m_view;
    const QTextDocument* m_before;
    const QElapsedTimer& m_clock;
    double m_ms = -1;
    bool m_painting = false;
};
