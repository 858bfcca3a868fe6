#pragma once

#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

class QLabel;
class QWidget;

namespace tolvane {

// The delayed yellow tip box of a window (`txtToolTip` with its `ToolTipTimer`).
// Pointing at a control that has a tip arms the timer; each tick shows the box
// (so it appears half a second later and stays); leaving the control hides it.
class TipBox : public QObject {
    Q_OBJECT
public:
    // The box lives in `container`; tip places are relative to it.
    explicit TipBox(QWidget* container);

    // Gives `control` a tip shown at top/left (layout units) of the container.
    void attach(QWidget* control, const QString& text, int tipTop, int tipLeft);

    void arm(const QString& text, int tipTop, int tipLeft);
    void hide();
    // Sizes, places, fills and shows the box from TipText, TipTop and TipLeft.
    void ShowTip();

    // Size in layout units of the box for a text of `length` characters:
    // 80 units a character on one line, or 3200 wide with a line per 40 characters.
    static QSize sizeFor(int length);

    QLabel* box() const { return box_; }
    QTimer& timer() { return *timer_; }

    QString TipText;
    int TipTop = 0;
    int TipLeft = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tip {
        QString text;
        int top;
        int left;
    };

    QWidget* container_;
    QLabel* box_;
    QTimer* timer_;
    QHash<QObject*, Tip> tips_;
};

}  // namespace tolvane
