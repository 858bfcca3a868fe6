#include "ui/TipBox.h"

#include "ui/LayoutUnits.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {
constexpr int DelayMs = 500;
constexpr int CharactersPerLine = 40;
constexpr int UnitsPerCharacter = 80;
constexpr int LineHeight = 285;
constexpr double FontPoints = 8.25;
constexpr double SmallestFontPoints = 6;

// The box's size follows the character count; the letters are made small
// enough to fit it, since fonts differ in width from one desktop to the next.
// The label measures itself: its border, padding and line spacing count too.
void fitFont(QLabel& box, const QFont& base, const QSize& room)
{
    QFont font = base;
    for (double points = FontPoints; points >= SmallestFontPoints; points -= 0.25) {
        font.setPointSizeF(points);
        box.setFont(font);
        if (box.minimumSizeHint().width() <= room.width() && box.heightForWidth(room.width()) <= room.height())
            return;
    }
}

}  // namespace

TipBox::TipBox(QWidget* container) : QObject(container), container_(container), box_(new QLabel(container))
{
    box_->setObjectName(QStringLiteral("txtToolTip"));
    box_->setWordWrap(true);
    box_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box_->setStyleSheet(QStringLiteral("QLabel { background: rgb(255, 255, 0); color: black;"
                                       " border: 1px solid black; padding: 0px 1px; }"));
    box_->hide();

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("ToolTipTimer"));
    timer_->setInterval(DelayMs);
    connect(timer_, &QTimer::timeout, this, &TipBox::ShowTip);
}

void TipBox::attach(QWidget* control, const QString& text, int tipTop, int tipLeft)
{
    tips_.insert(control, {text, tipTop, tipLeft});
    control->installEventFilter(this);
}

bool TipBox::eventFilter(QObject* watched, QEvent* event)
{
    const auto tip = tips_.constFind(watched);
    if (tip != tips_.constEnd()) {
        if (event->type() == QEvent::Enter)
            arm(tip->text, tip->top, tip->left);
        else if (event->type() == QEvent::Leave)
            hide();
    }
    return QObject::eventFilter(watched, event);
}

void TipBox::arm(const QString& text, int tipTop, int tipLeft)
{
    TipText = text;
    TipTop = tipTop;
    TipLeft = tipLeft;
    timer_->start();
}

void TipBox::hide()
{
    box_->hide();
    timer_->stop();
}

QSize TipBox::sizeFor(int length)
{
    if (length <= CharactersPerLine)
        return {UnitsPerCharacter * length, LineHeight};
    // Halves go to the even neighbour: 60 characters make 2 lines, 100 make 2, 140 make 4.
    const int lines = int(std::nearbyint(double(length) / CharactersPerLine));
    return {UnitsPerCharacter * CharactersPerLine, LineHeight * lines};
}

void TipBox::ShowTip()
{
    const LayoutUnits units = LayoutUnits::of(container_);
    const QSize size = sizeFor(int(TipText.size()));
    QRect place(units.pixelPoint(TipLeft, TipTop), units.pixels(size.width(), size.height()));
    // A box near the edge moves inwards rather than being cut off.
    place.moveRight(std::min(place.right(), container_->width() - 1));
    place.moveBottom(std::min(place.bottom(), container_->height() - 1));
    place.moveTopLeft(QPoint(std::max(place.left(), 0), std::max(place.top(), 0)));
    box_->setGeometry(place);
    box_->setText(TipText);
    fitFont(*box_, container_->font(), place.size());
    box_->raise();
    box_->show();
}

}  // namespace tolvane
