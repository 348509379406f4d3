/*
 * Attaches layout records to text frames, making a TableData when the frame is a table.
 */
#include "layout/framedata.h"

#include <QTextTable>

FrameData* FrameData::of(QTextFrame* frame)
{
    if (auto* data = dynamic_cast<FrameData*>(frame->layoutData()))
        return data;
    FrameData* data = qobject_cast<QTextTable*>(frame) ? new TableData : new FrameData;
    frame->setLayoutData(data);
    return data;
}
