#include "ui/StatusPanel.h"

#include "base/StatusModel.h"
#include "ui/LayoutUnits.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include <algorithm>

namespace tolvane {

// The connection lamp: a small filled circle.
class ConnectionLamp : public QWidget {
public:
    using QWidget::QWidget;

    void setColor(const QColor& color)
    {
        if (color_ == color)
            return;
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(rect());
    }

private:
    QColor color_;
};

// A padlock beside the lamp while the link to the server is encrypted.
class LockSign : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal w = area.width();
        const qreal h = area.height();
        const QColor ink = palette().color(QPalette::WindowText);
        QPen shackle(ink, std::max<qreal>(1.5, w / 7));
        painter.setPen(shackle);
        painter.setBrush(Qt::NoBrush);
        const QRectF arc(area.left() + w * 0.22, area.top(), w * 0.56, h * 0.7);
        painter.drawArc(arc, 0, 180 * 16);
        painter.drawLine(QPointF(arc.left(), arc.center().y()), QPointF(arc.left(), area.top() + h * 0.45));
        painter.drawLine(QPointF(arc.right(), arc.center().y()), QPointF(arc.right(), area.top() + h * 0.45));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(area.left(), area.top() + h * 0.45, w, h * 0.55), w / 8, w / 8);
    }
};

namespace {

constexpr int AnimationStepMs = 250;

QColor lampColor(StatusModel::Lamp lamp)
{
    switch (lamp) {
    case StatusModel::LampConnected: return QColor(255, 0, 0);
    case StatusModel::LampEncrypted: return QColor(0, 176, 0);
    case StatusModel::LampDisconnected: break;
    }
    return QColor(128, 64, 64);
}

QFrame* sunkenPanel(const QString& name, QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    return panel;
}

QLabel* label(const QString& name, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

}  // namespace

StatusPanel::StatusPanel(StatusModel& status, QWidget* parent) : QStatusBar(parent), status_(status)
{
    setObjectName(QStringLiteral("Panel3D1"));
    setSizeGripEnabled(false);
    const LayoutUnits units = LayoutUnits::of(this);

    QFrame* left = sunkenPanel(QStringLiteral("Panel3D2"), this);
    animatePicture_ = label(QStringLiteral("AnimatePicture"), Qt::AlignCenter, left);
    animatePicture_->setFixedSize(units.pixels(525, 270));
    QSizePolicy keepPlace = animatePicture_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);  // the status text does not jump when it starts
    animatePicture_->setSizePolicy(keepPlace);
    animatePicture_->hide();
    statusLine_ = label(QStringLiteral("StatusLine"), Qt::AlignLeft, left);
    statusLine_->setMinimumWidth(units.xPixels(1200));
    statusLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // long texts are cut, not widening
    statusLabel_ = label(QStringLiteral("StatusLabel"), Qt::AlignRight, left);
    // Room for the longer of its two texts in the desktop's font.
    const int longerText = statusLabel_->fontMetrics().horizontalAdvance(QStringLiteral("Disconnected")) + 4;
    statusLabel_->setFixedWidth(std::max(units.xPixels(1080), longerText));
    statusLabel_->installEventFilter(this);
    connectStatus_ = new ConnectionLamp(left);
    connectStatus_->setObjectName(QStringLiteral("ConnectStatus"));
    connectStatus_->setFixedSize(units.pixels(135, 135));
    lockSign_ = new LockSign(left);
    lockSign_->setObjectName(QStringLiteral("LockSign"));
    const int lockHeight = std::max(12, statusLabel_->fontMetrics().height() - 2);
    lockSign_->setFixedSize(lockHeight * 3 / 4, lockHeight);
    QSizePolicy keepLockPlace = lockSign_->sizePolicy();
    keepLockPlace.setRetainSizeWhenHidden(true);  // the lamp does not move when it appears
    lockSign_->setSizePolicy(keepLockPlace);
    lockSign_->hide();

    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(units.xPixels(45), 1, units.xPixels(90), 1);
    leftRow->addWidget(animatePicture_);
    leftRow->addWidget(statusLine_, 1);
    leftRow->addWidget(statusLabel_);
    leftRow->addWidget(connectStatus_);
    leftRow->addWidget(lockSign_);
    addWidget(left, 1);

    QFrame* right = sunkenPanel(QStringLiteral("Panel3D3"), this);
    infoBox_ = label(QStringLiteral("InfoBox"), Qt::AlignHCenter, right);
    infoBox_->setFixedWidth(units.xPixels(1560));
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(units.xPixels(45), 1, units.xPixels(45), 1);
    rightRow->addWidget(infoBox_);
    addPermanentWidget(right);

    gauge_ = new QProgressBar(this);
    gauge_->setObjectName(QStringLiteral("Gauge1"));
    gauge_->setFixedSize(units.pixels(1725, 285));
    gauge_->setTextVisible(false);
    addPermanentWidget(gauge_);

    for (int frame = 1; frame <= FrameCount; ++frame)
        frames_[frame - 1] = QIcon(QStringLiteral(":/icons/Animate%1.png").arg(frame));
    showAnimationFrame(1);  // never an empty box while the first step is due

    animateIcon_ = new QTimer(this);
    animateIcon_->setObjectName(QStringLiteral("AnimateIcon"));
    animateIcon_->setInterval(AnimationStepMs);
    connect(animateIcon_, &QTimer::timeout, this, &StatusPanel::AnimateIcon_Timer);
    connect(&status_, &StatusModel::changed, this, &StatusPanel::refresh);
    connect(&status_, &StatusModel::animationModeChanged, this, &StatusPanel::showAnimationMode);
    refresh();
}

void StatusPanel::refresh()
{
    statusLine_->setText(status_.statusLine());
    statusLine_->setToolTip(status_.statusLine());  // a long outcome is cut on the bar
    infoBox_->setText(status_.infoBox());
    statusLabel_->setText(status_.statusLabel());
    connectStatus_->setColor(lampColor(status_.lamp()));
    const bool encrypted = status_.lamp() == StatusModel::LampEncrypted;
    lockSign_->setVisible(encrypted);
    const QString link = encrypted ? QStringLiteral("Encrypted connection to the news server: %1").arg(status_.encryption())
                                   : QString();
    for (QWidget* shown : std::initializer_list<QWidget*>{statusLabel_, connectStatus_, lockSign_})
        shown->setToolTip(link);
    // An empty range (a post under 500 bytes has a maximum of 0 KB) shows an
    // empty bar: to QProgressBar it would mean "busy", which stays up after the work.
    gauge_->setRange(status_.gaugeMinimum(), std::max(status_.gaugeMaximum(), status_.gaugeMinimum() + 1));
    gauge_->setValue(status_.gaugeValue());
}

void StatusPanel::showAnimationMode(int mode)
{
    switch (mode) {
    case 0:
        animatePicture_->hide();
        animateIcon_->stop();
        break;
    case 1:
        AnimationFrame = 0;
        animatePicture_->show();
        animateIcon_->start();
        break;
    case 2:
        AnimationFrame = 0;
        animatePicture_->show();
        break;
    default:
        break;
    }
}

void StatusPanel::showAnimationFrame(int frame)
{
    if (frame < 1 || frame > FrameCount)
        return;
    animatePicture_->setPixmap(frames_[frame - 1].pixmap(animatePicture_->size()));
    animatePicture_->repaint();
}

void StatusPanel::AnimateIcon_Timer()
{
    if (status_.animationMode() != 1)
        return;
    AnimationFrame = AnimationFrame % FrameCount + 1;
    showAnimationFrame(AnimationFrame);
}

bool StatusPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == statusLabel_ && event->type() == QEvent::MouseButtonDblClick)
        emit statusLabelDoubleClicked();
    return QStatusBar::eventFilter(watched, event);
}

}  // namespace tolvane
