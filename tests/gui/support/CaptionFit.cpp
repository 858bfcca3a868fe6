#include "gui/support/CaptionFit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

namespace tolvane::testing {

namespace {

// Where a caption sits and what it needs: `room` is the part of the control
// the user can see, `needed` what the style asks for the text in that font.
struct Measure {
    QString text;
    QRect room;
    QSize needed;
};

// The part of `rect` (in the widget's own coordinates) that no parent cuts off.
QRect visiblePart(const QWidget& widget, const QWidget& window, QRect rect)
{
    QRect seen(widget.mapTo(&window, rect.topLeft()), rect.size());
    for (const QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget()) {
        seen &= QRect(parent->mapTo(&window, QPoint(0, 0)), parent->size());
        if (parent == &window)
            break;
    }
    return seen;
}

QString describe(const QWidget& widget)
{
    QStringList path;
    for (const QWidget* w = &widget; w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty())
            path.prepend(w->objectName());
        if (w->isWindow())
            break;
    }
    return path.join(u'/') + QStringLiteral(" (") + QLatin1String(widget.metaObject()->className()) + u')';
}

bool showsText(const QAbstractButton& button)
{
    const auto* tool = qobject_cast<const QToolButton*>(&button);
    if (!tool)
        return true;
    Qt::ToolButtonStyle style = tool->toolButtonStyle();
    if (style == Qt::ToolButtonFollowStyle)
        style = Qt::ToolButtonStyle(tool->style()->styleHint(QStyle::SH_ToolButtonStyle, nullptr, tool));
    return style != Qt::ToolButtonIconOnly;
}

// What QGroupBox asks for its title alone: its frame, the title and a space.
int titleWidth(const QGroupBox& box)
{
    QStyleOptionGroupBox option;
    option.initFrom(&box);
    option.text = box.title();
    option.textAlignment = box.alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box.isFlat())
        option.features |= QStyleOptionFrame::Flat;
    const QFontMetrics metrics = box.fontMetrics();
    QSize text(metrics.horizontalAdvance(shownText(box.title())) + metrics.horizontalAdvance(u' '), metrics.height());
    if (box.isCheckable()) {
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
        text.rwidth() += box.style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, &box)
                         + box.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, &box);
    }
    return box.style()->sizeFromContents(QStyle::CT_GroupBox, &option, text, &box).width();
}

// What a tab needs for its text and icon, as QTabBar works it out when it has room.
QSize tabSize(const QTabBar& bar, int index)
{
    QStyleOptionTab option;
    option.initFrom(&bar);
    option.shape = bar.shape();
    option.text = bar.tabText(index);
    option.icon = bar.tabIcon(index);
    option.iconSize = bar.iconSize();
    const QFontMetrics metrics = bar.fontMetrics();
    int width = metrics.horizontalAdvance(shownText(option.text))
                + bar.style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, &bar);
    int height = metrics.height() + bar.style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, &bar);
    if (!option.icon.isNull())
        width += option.iconSize.width() + 4;
    return bar.style()->sizeFromContents(QStyle::CT_TabBarTab, &option, QSize(width, height), &bar);
}

QList<Measure> measure(const QWidget& widget, const QWidget& window)
{
    const QRect whole = visiblePart(widget, window, widget.rect());
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (label->text().isEmpty())
            return {};  // a picture, or a status text not yet set
        if (!label->wordWrap())
            return {{label->text(), whole, label->sizeHint()}};
        // A wrapped text needs room for its longest word, and the height of all
        // its lines at the width it has.
        return {{label->text(), whole,
                 {label->minimumSizeHint().width(), label->heightForWidth(std::min(whole.width(), label->width()))}}};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        if (button->text().isEmpty() || !showsText(*button))
            return {};
        return {{shownText(button->text()), whole, button->sizeHint()}};
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) {
        if (box->title().isEmpty())
            return {};
        return {{shownText(box->title()), whole, {titleWidth(*box), 0}}};
    }
    if (const auto* bar = qobject_cast<const QTabBar*>(&widget)) {
        QList<Measure> tabs;
        for (int index = 0; index < bar->count(); ++index)
            if (bar->isTabVisible(index))
                tabs.append({shownText(bar->tabText(index)), visiblePart(widget, window, bar->tabRect(index)),
                             tabSize(*bar, index)});
        return tabs;
    }
    return {};
}

}  // namespace

QString shownText(const QString& caption)
{
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        shown.append(caption[i]);
    }
    return shown;
}

CaptionCheck checkCaptions(QWidget& window)
{
    // Layouts are settled through posted events; a caption is measured where it ends up.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    CaptionCheck check;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->window() != &window || !widget->isVisible())
            continue;
        for (const Measure& m : measure(*widget, window)) {
            check.measured.append(m.text);
            if (m.room.width() >= m.needed.width() && m.room.height() >= m.needed.height())
                continue;
            check.clipped.append(QStringLiteral("%1 \"%2\": %3 x %4 px shown, %5 x %6 needed")
                                     .arg(describe(*widget), m.text)
                                     .arg(m.room.width())
                                     .arg(m.room.height())
                                     .arg(m.needed.width())
                                     .arg(m.needed.height()));
        }
    }
    return check;
}

}  // namespace tolvane::testing
