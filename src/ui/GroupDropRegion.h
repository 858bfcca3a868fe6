#pragma once

#include <QFrame>

class QMimeData;

namespace tolvane {

// A dark grey area that takes newsgroup links dragged from a web browser
// (a link, or plain text such as news:alt.test) and hands over the dropped text.
class GroupDropRegion : public QFrame {
    Q_OBJECT
public:
    explicit GroupDropRegion(QWidget* parent);

    // The texts a drop carries: each link of a link drop, else the plain text.
    static QStringList droppedTexts(const QMimeData& data);

signals:
    void dropped(const QString& text);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace tolvane
