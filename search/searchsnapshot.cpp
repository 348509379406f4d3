#include "search/searchsnapshot.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "search/searchhitcursor.h"

SearchSnapshot* SearchSnapshot::of(const QTextDocument& document)
{
    SearchSnapshot* snapshot = nullptr;
    const QObjectList& children = document.children();
    for (auto it = children.rbegin(); it != children.rend() && !snapshot; ++it)
        snapshot = dynamic_cast<SearchSnapshot*>(*it);
    if (!snapshot) {
        if (document.thread() != QThread::currentThread())
            return nullptr;
        snapshot = new SearchSnapshot(const_cast<QTextDocument*>(&document));
    }
    snapshot->update();
    return snapshot;
}

SearchSnapshot::SearchSnapshot(QTextDocument* document) : QObject(document), m_document(document)
{
    setObjectName(QStringLiteral("rtfsearch-snapshot"));
    connect(document, &QTextDocument::contentsChange, this,
            [this](int from, int removed, int added) { apply(from, removed, added); });
}

void SearchSnapshot::update()
{
    // Every change to the text moves the revision on, so a matching revision
    // means the snapshot holds the document's text.
    if (!m_valid || m_revision != m_document->revision())
        rebuild();
}

std::atomic<quint64> searchhits::snapshotDestructions{0};

SearchSnapshot::~SearchSnapshot()
{
    searchhits::snapshotDestructions.fetch_add(1, std::memory_order_relaxed);
}

void SearchSnapshot::rebuild()
{
    m_buffer = m_document->toRawText();
    m_length = m_buffer.size();
    m_gapStart = m_length;
    m_gapLength = 0;
    m_revision = m_document->revision();
    m_valid = true;
    // Counted where tests can see it: typing must not make the snapshot again.
    setProperty("builds", ++m_builds);
}

void SearchSnapshot::drop()
{
    m_buffer = QString();
    m_length = m_gapStart = m_gapLength = 0;
    m_valid = false;
}

void SearchSnapshot::apply(int from, int removed, int added)
{
    // A new layout reports the whole document as added; an unchanged
    // revision says no text changed.
    if (!m_valid || m_document->revision() == m_revision)
        return;
    const qsizetype newLength = qsizetype(m_document->characterCount()) - 1;
    qsizetype gone = removed;
    qsizetype come = added;
    // A change that touches the final paragraph mark reports it in both
    // counts, but the snapshot does not hold that mark.
    if (from + gone > m_length) {
        const qsizetype over = from + gone - m_length;
        gone -= over;
        come -= over;
    }
    if (from < 0 || gone < 0 || come < 0 || m_length - gone + come != newLength) {
        drop();
        return;
    }
    // Past this size (a paste of a chapter, a new document) one toRawText on
    // the next search is cheaper than reading the change piece by piece.
    if (come > std::max<qsizetype>(4096, m_length / 8)) {
        drop();
        return;
    }
    moveGap(from);
    m_gapLength += gone;
    m_length -= gone;
    reserveGap(come);
    if (!readDocument(from, come, reinterpret_cast<char16_t*>(m_buffer.data()) + m_gapStart)) {
        drop();
        return;
    }
    m_gapStart += come;
    m_gapLength -= come;
    m_length += come;
    m_revision = m_document->revision();
}

void SearchSnapshot::moveGap(qsizetype to)
{
    if (to == m_gapStart)
        return;
    if (m_gapLength > 0) {
        char16_t* data = reinterpret_cast<char16_t*>(m_buffer.data());
        if (to < m_gapStart)
            std::memmove(data + to + m_gapLength, data + to, size_t(m_gapStart - to) * sizeof(char16_t));
        else
            std::memmove(data + m_gapStart, data + m_gapStart + m_gapLength,
                         size_t(to - m_gapStart) * sizeof(char16_t));
    }
    m_gapStart = to;
}

void SearchSnapshot::reserveGap(qsizetype units)
{
    if (m_gapLength >= units)
        return;
    const qsizetype gap = units + std::max<qsizetype>(65536, m_length / 32);
    QString grown(m_length + gap, Qt::Uninitialized);
    const QChar* from = m_buffer.constData();
    QChar* to = grown.data();
    const qsizetype after = m_length - m_gapStart;
    std::memcpy(to, from, size_t(m_gapStart) * sizeof(QChar));
    std::memcpy(to + m_gapStart + gap, from + m_gapStart + m_gapLength, size_t(after) * sizeof(QChar));
    m_buffer = std::move(grown);
    m_gapLength = gap;
}

bool SearchSnapshot::readDocument(qsizetype from, qsizetype count, char16_t* out) const
{
    if (count <= 256) {
        for (qsizetype i = 0; i < count; ++i)
            out[i] = m_document->characterAt(int(from + i)).unicode();
        return true;
    }
    // A block's text is its raw characters; the mark that ends it is read on
    // its own, as it may be a paragraph, cell or frame mark.
    const qsizetype end = from + count;
    qsizetype pos = from;
    while (pos < end) {
        const QTextBlock block = m_document->findBlock(int(pos));
        if (!block.isValid())
            return false;
        const qsizetype blockStart = block.position();
        const qsizetype textEnd = blockStart + block.length() - 1;
        if (pos < textEnd) {
            const QString text = block.text();
            const qsizetype stop = std::min(end, textEnd);
            if (text.size() != textEnd - blockStart)
                return false;
            std::memcpy(out + (pos - from), text.constData() + (pos - blockStart),
                        size_t(stop - pos) * sizeof(char16_t));
            pos = stop;
        }
        if (pos < end) {
            out[pos - from] = m_document->characterAt(int(pos)).unicode();
            ++pos;
        }
    }
    return true;
}

QStringView SearchSnapshot::contiguous(qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, m_length);
    to = std::clamp<qsizetype>(to, from, m_length);
    if (m_gapLength > 0 && m_gapStart > from && m_gapStart < to)
        moveGap(m_gapStart - from <= to - m_gapStart ? from : to);
    const QChar* data = m_buffer.constData();
    const qsizetype offset = m_gapStart <= from ? from + m_gapLength : from;
    return QStringView(data + offset, to - from);
}

QString SearchSnapshot::text() const
{
    QString result;
    result.reserve(m_length);
    result.append(m_buffer.constData(), m_gapStart);
    result.append(m_buffer.constData() + m_gapStart + m_gapLength, m_length - m_gapStart);
    return result;
}
