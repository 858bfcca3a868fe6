#pragma once

#include <QIcon>
#include <QStatusBar>
#include <QTimer>

class QLabel;
class QProgressBar;

namespace tolvane {

class ConnectionLamp;
class LockSign;
class StatusModel;

// The main window's bottom strip (`Panel3D1`): the activity animation, the
// status line (the latest status text, whichever tab is open), the connection
// text and lamp (with a padlock while the link is encrypted), the progress
// text and the gauge. It shows what the status model holds.
class StatusPanel : public QStatusBar {
    Q_OBJECT
public:
    StatusPanel(StatusModel& status, QWidget* parent);

    // 0 hides the animation, 1 steps it every 250 ms from frame 1, 2 shows it
    // still (a long local loop then shows the frames itself).
    void showAnimationMode(int mode);
    void showAnimationFrame(int frame);
    // One tick of the animation timer.
    void AnimateIcon_Timer();

    int AnimationFrame = 0;
    static constexpr int FrameCount = 5;

signals:
    void statusLabelDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    StatusModel& status_;
    QLabel* animatePicture_;
    QLabel* statusLine_;
    QLabel* statusLabel_;
    ConnectionLamp* connectStatus_;
    LockSign* lockSign_;
    QLabel* infoBox_;
    QProgressBar* gauge_;
    QTimer* animateIcon_;
    QIcon frames_[FrameCount];
};

}  // namespace tolvane
