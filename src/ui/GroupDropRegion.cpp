#include "ui/GroupDropRegion.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace tolvane {

GroupDropRegion::GroupDropRegion(QWidget* parent) : QFrame(parent)
{
    setAcceptDrops(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(grey);
}

QStringList GroupDropRegion::droppedTexts(const QMimeData& data)
{
    QStringList texts;
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls())
            texts.append(url.toString());
    } else if (data.hasText()) {
        texts.append(data.text());
    }
    return texts;
}

void GroupDropRegion::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
}

void GroupDropRegion::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void GroupDropRegion::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    for (const QString& text : droppedTexts(*event->mimeData()))
        emit dropped(text);
}

}  // namespace tolvane
