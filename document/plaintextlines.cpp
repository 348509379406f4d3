#include "document/plaintextlines.h"

#include <algorithm>

#include "document/paragraphlimit.h"

namespace {

bool breaksLine(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

// fill holds the paragraph before text, and after.
QString plainTextParagraphs(QStringView text, ParagraphFill& fill)
{
    const qsizetype n = text.size();
    // A split adds one character per tens of thousands, and at most one at
    // the start of a line; a file of line breaks is a line per character,
    // so the characters are written straight into place.
    QString out(n + n / 1000 + 16, Qt::Uninitialized);
    QChar* o = out.data();
    const QChar* const t = text.data();
    for (qsizetype i = 0; i < n;) {
        qsizetype end = i;
        while (end < n && !breaksLine(t[end]))
            ++end;
        QStringView rest(t + i, end - i);
        for (;;) {
            const qsizetype fits = fittingPrefix(rest, fill);
            o = std::copy_n(rest.data(), fits, o);
            if (fits == rest.size())
                break;
            *o++ = u'\n';
            fill.clear();
            rest = rest.sliced(fits);
        }
        if (end == n)
            break;
        const QChar c = t[end];
        i = end + 1;
        if (c == u'\r' && i < n && t[i] == u'\n')
            ++i;
        // A paragraph separator or frame mark in the file ends the paragraph,
        // as insertText always made it do.
        const bool lineBreak = c == u'\n' || c == u'\r';
        if (!lineBreak || fill.weight() >= FullParagraph) {
            *o++ = u'\n';
            fill.clear();
        } else {
            *o++ = QChar::LineSeparator;
            fill.addMark();
        }
    }
    out.truncate(o - out.constData());
    return out;
}

}  // namespace

QString PlainTextLines::take(QStringView piece)
{
    if (piece.isEmpty())
        return {};
    QString joined;
    if (m_pendingCr) {
        joined = QStringLiteral("\r");
        joined += piece;
        piece = joined;
        m_pendingCr = false;
    }
    if (piece.endsWith(u'\r')) {
        piece.chop(1);
        m_pendingCr = true;
    }
    return plainTextParagraphs(piece, m_fill);
}

QString PlainTextLines::finish()
{
    if (!m_pendingCr)
        return {};
    m_pendingCr = false;
    return plainTextParagraphs(u"\r", m_fill);
}
