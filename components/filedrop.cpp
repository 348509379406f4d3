#include "components/filedrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

QString draggedLocalFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return QString();
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return QString();
}

bool acceptFileDrag(QDropEvent* event)
{
    if (draggedLocalFile(event->mimeData()).isEmpty())
        return false;
    const Qt::DropActions offered = event->possibleActions();
    if (offered.testFlag(Qt::CopyAction))
        event->setDropAction(Qt::CopyAction);
    else if (offered.testFlag(Qt::LinkAction))
        event->setDropAction(Qt::LinkAction);
    else
        return false;
    event->accept();
    return true;
}
