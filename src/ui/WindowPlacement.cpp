/*
 * Chooses where windows open on a screen and remembers where they were left. The placement
 * functions work on frame rectangles, and a WindowPlacement applies them to one window through an
 * event filter. Show leads to open(), which picks a rectangle, fits it into the anchor's screen
 * and applies it; Hide leads to store(), as does the timer that Move and Resize start. Nothing is
 * stored until opened_ is set, so the geometry from before the first opening cannot overwrite the
 * saved place. Settings hold layout units with a size that excludes the frame, so frame margins
 * are added on reading.
 */
#include "ui/WindowPlacement.h"

#include "base/Guard.h"
#include "base/Settings.h"
#include "ui/LayoutUnits.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace tolvane {

namespace {

// Moves and drags come in bursts: the place is stored once the window is still.
constexpr int StoreDelayMs = 400;

// The settings store keeps geometry as 16-bit numbers.
QString storedUnits(int units)
{
    using Stored = std::numeric_limits<qint16>;
    // Clamping keeps an extreme value at the nearest limit, so 40000 is stored as 32767 instead of
    // wrapping to a negative number.
    return QString::number(std::clamp<int>(units, Stored::min(), Stored::max()));
}

// Nothing for empty or non-numeric text, which lets callers tell a missing setting from a stored
// 0.
std::optional<int> storedNumber(const QString& text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Left, top, width, height: the order the keys are read and written in.
std::array<QString, 4> placeKeys(const QString& name)
{
    return {name + QStringLiteral("Left"), name + QStringLiteral("Top"), name + QStringLiteral("Width"),
            name + QStringLiteral("Height")};
}

}  // namespace

namespace placement {

QScreen* screenAt(const QRect& rect)
{
    // No screen is found when the middle lies outside all of them, for instance after a monitor
    // was unplugged.
    if (QScreen* screen = QGuiApplication::screenAt(rect.center()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QRect areaAt(const QRect& rect)
{
    const QScreen* screen = screenAt(rect);
    // Without a screen the result is an empty rectangle, which fitted() takes as no limit.
    return screen ? screen->availableGeometry() : QRect();
}

QRect availableArea(const QWidget* anchor)
{
    if (anchor)
        return areaAt(anchor->frameGeometry());
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect fitted(const QRect& wanted, const QRect& area)
{
    if (area.isEmpty())
        return wanted;
    // Shrinking comes first: it guarantees that the upper bounds of the two clamps below are not
    // less than the lower ones, as std::clamp requires.
    const QSize size = wanted.size().boundedTo(area.size());
    // QRect::right() is left + width - 1, hence the + 1. In an area 1920 wide from 0, a window 800
    // wide that wants left 1500 gets 1919 - 800 + 1 = 1120.
    const int left = std::clamp(wanted.left(), area.left(), area.right() - size.width() + 1);
    const int top = std::clamp(wanted.top(), area.top(), area.bottom() - size.height() + 1);
    return {QPoint(left, top), size};
}

QRect centred(const QSize& size, const QRect& area)
{
    QRect place(QPoint(), size);
    place.moveCenter(area.center());
    return fitted(place, area);
}

QRect firstStart(const QRect& area, const QSize& minimum)
{
    // An area of 1920 x 1040 gives 1344 x 728 at (288, 156). A minimum larger than the area is
    // still cut down to it, because centred() ends in fitted().
    return centred((QSizeF(area.size()) * FirstStartShare).toSize().expandedTo(minimum), area);
}

std::optional<QRect> beside(const QSize& size, const QRect& other, const QRect& area)
{
    // One candidate side: the free pixels between `other` and the edge of the area, and the extent
    // the window needs in that direction. Room is negative where `other` reaches past the edge.
    struct Side {
        int room;
        int wanted;
        bool horizontal;
        bool after;  // right of or below `other`
    };
    // The order is the preference: find_if takes the first side with full room, even if a later
    // one has more.
    const std::array<Side, 4> sides{{
        {area.right() - other.right(), size.width(), true, true},
        {other.left() - area.left(), size.width(), true, false},
        {area.bottom() - other.bottom(), size.height(), false, true},
        {other.top() - area.top(), size.height(), false, false},
    }};
    const auto whole = std::find_if(sides.begin(), sides.end(), [](const Side& s) { return s.room >= s.wanted; });
    // With no full room, the side offering the largest share of the wanted extent wins. Shares
    // make widths and heights comparable. For a 900 x 700 window, 820 free on the right (0.91)
    // beats 140 below (0.2).
    const Side& side = whole != sides.end() ? *whole
                                            : *std::max_element(sides.begin(), sides.end(), [](const Side& a, const Side& b) {
                                                  return double(a.room) / a.wanted < double(b.room) / b.wanted;
                                              });
    // Continuing that example, 2 * 820 is not below 900, so the window is narrowed to 820 rather
    // than refused.
    if (2 * side.room < side.wanted)
        return std::nullopt;
    const int length = std::min(side.room, side.wanted);
    QRect place;
    if (side.horizontal) {
        const int left = side.after ? other.right() + 1 : other.left() - length;
        place = QRect(left, other.top(), length, size.height());
    } else {
        const int top = side.after ? other.bottom() + 1 : other.top() - length;
        place = QRect(other.left(), top, size.width(), length);
    }
    return fitted(place, area);  // already clear of `other`: only the other axis moves
}

QMargins frameMargins(const QWidget& window, const QWidget* anchor)
{
    // The window comes first, as its own frame is the exact one. The native handle is checked too,
    // since a widget has none before it is created.
    for (const QWidget* shown : {&window, anchor}) {
        if (shown && shown->isVisible() && shown->windowHandle())
            return shown->windowHandle()->frameMargins();
    }
    return {};
}

void setFrame(QWidget& window, const QRect& frame, const QMargins& margins)
{
    // QWidget::move() takes the corner of the frame but resize() takes the size without it, so
    // only the size loses the margins.
    window.move(frame.topLeft());
    window.resize(frame.size().shrunkBy(margins));  // held to the window's own minimum and maximum
}

QRect frameOf(const QWidget& window, const QMargins& margins)
{
    return {window.pos(), window.size().grownBy(margins)};
}

}  // namespace placement

WindowPlacement* WindowPlacement::keep(QWidget& window, Settings& settings, ErrorHandler& errors, const QString& name,
                                       QWidget* anchor, FirstPlace firstPlace)
{
    // The window owns the result as its QObject parent, so callers need not delete it. Settings
    // and error handler are held by reference and must outlive the window.
    return new WindowPlacement(window, settings, errors, name, anchor, std::move(firstPlace));
}

WindowPlacement::WindowPlacement(QWidget& window, Settings& settings, ErrorHandler& errors, QString name,
                                 QWidget* anchor, FirstPlace firstPlace)
    : QObject(&window),
      window_(window),
      settings_(settings),
      errors_(errors),
      name_(std::move(name)),
      anchor_(anchor),
      firstPlace_(std::move(firstPlace)),
      storeSoon_(new QTimer(this))
{
    storeSoon_->setSingleShot(true);
    storeSoon_->setInterval(StoreDelayMs);
    connect(storeSoon_, &QTimer::timeout, this, &WindowPlacement::store);
    window.installEventFilter(this);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &window_ || event->spontaneous())
        return false;
    switch (event->type()) {
    case QEvent::Show:
        open();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Starting a running timer restarts it, so a burst leads to one store after the last
        // event.
        if (opened_ && window_.isVisible())
            storeSoon_->start();
        break;
    case QEvent::Hide:
        // A hidden window may not be shown again, so its place is stored at once instead of after
        // the delay.
        if (opened_)
            store();
        break;
    default:
        break;
    }
    // False lets the window handle the event itself as well; the filter only observes.
    return false;
}

// Picks the place by priority: one requested by moveBeside(), the current one on reopening, the
// stored one, firstPlace_, and last the middle of the visible anchor or of the area. Whichever is
// chosen goes through fitted().
void WindowPlacement::open()
{
    const QMargins margins = placement::frameMargins(window_, anchor_);
    const QRect area = placement::availableArea(anchor_);
    const QRect current = placement::frameOf(window_, margins);
    QRect wanted = current;
    if (nextPlace_) {
        // The exchange clears the request, so it counts for one opening only.
        wanted = *std::exchange(nextPlace_, std::nullopt);
    } else if (opened_) {
        wanted = current;  // back where it was, unless the main window went to another screen
    } else if (const std::optional<QRect> place = stored()) {
        // The stored size lacks the frame and grows by the margins, while the stored corner
        // already is the frame's. A fixed-size window takes only the corner.
        wanted = QRect(place->topLeft(), fixedSize() ? current.size() : place->size().grownBy(margins));
    } else if (firstPlace_) {
        wanted = firstPlace_(current.size(), area);
    } else {
        const bool overAnchor = anchor_ && anchor_->isVisible();
        wanted = placement::centred(current.size(), overAnchor ? anchor_->frameGeometry() : area);
    }
    placement::setFrame(window_, placement::fitted(wanted, area), margins);
    opened_ = true;
}

bool WindowPlacement::moveBeside(const QRect& other)
{
    const QMargins margins = placement::frameMargins(window_, anchor_);
    // The area comes from the screen under `other`, not from the anchor's.
    const std::optional<QRect> place =
        placement::beside(placement::frameOf(window_, margins).size(), other, placement::areaAt(other));
    if (!place)
        return false;
    if (window_.isVisible())
        placement::setFrame(window_, *place, margins);
    else
        nextPlace_ = place;
    return true;
}

// All four numbers or nothing: one missing or unreadable key, or a width or height of zero or
// less, makes open() fall back to the first place.
std::optional<QRect> WindowPlacement::stored() const
{
    std::array<int, 4> numbers{};
    const std::array<QString, 4> keys = placeKeys(name_);
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::optional<int> number = storedNumber(settings_.value(keys[i]));
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
    }
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    return LayoutUnits::of(&window_).pixels(QRect(numbers[0], numbers[1], numbers[2], numbers[3]));
}

void WindowPlacement::store()
{
    // Cancels a pending delayed store, which would otherwise write the same place again after a
    // Hide.
    storeSoon_->stop();
    // Returning here keeps the last place stored before the window was minimized.
    if (window_.isMinimized())
        return;
    // As the main window's: the place includes the frame, the size does not.
    const QRect units = LayoutUnits::of(&window_).units(QRect(window_.pos(), window_.size()));
    const std::array<int, 4> numbers{units.x(), units.y(), units.width(), units.height()};
    const std::array<QString, 4> keys = placeKeys(name_);
    Guard step(errors_, QStringLiteral("Form: %1 (Form_Resize)").arg(window_.objectName()));
    for (size_t i = 0; i < keys.size(); ++i)
        step([&] { settings_.setValue(keys[i], storedUnits(numbers[i])); });
}

bool WindowPlacement::fixedSize() const
{
    // Equal minimum and maximum sizes are what QWidget::setFixedSize() leaves behind.
    return window_.minimumSize() == window_.maximumSize();
}

void WindowPlacement::keepSplitter(QSplitter& splitter, Settings& settings, ErrorHandler& errors, const QString& name)
{
    const LayoutUnits units = LayoutUnits::of(&splitter);
    const bool across = splitter.orientation() == Qt::Horizontal;
    const QStringList stored = settings.value(name).split(u',', Qt::SkipEmptyParts);
    // Sizes stored for a different number of panes are ignored, and the splitter keeps its layout.
    if (stored.size() == splitter.count()) {
        QList<int> sizes;
        for (const QString& text : stored) {
            if (const std::optional<int> number = storedNumber(text); number && *number >= 0)
                sizes.append(across ? units.xPixels(*number) : units.yPixels(*number));
        }
        // Unreadable or negative entries were skipped above, so the count is checked again:
        // "200,x" for two panes yields one size and nothing is restored.
        if (sizes.size() == splitter.count())
            splitter.setSizes(sizes);
    }
    // Parented to the splitter, the timer ends with it. The handler below refers to settings and
    // errors, which must live as long.
    auto* storeSoon = new QTimer(&splitter);
    storeSoon->setSingleShot(true);
    storeSoon->setInterval(StoreDelayMs);
    QObject::connect(&splitter, &QSplitter::splitterMoved, storeSoon, qOverload<>(&QTimer::start));
    QObject::connect(storeSoon, &QTimer::timeout, &splitter, [&splitter, &settings, &errors, name] {
        // The units are taken afresh at each store rather than captured from the restore above.
        const LayoutUnits units = LayoutUnits::of(&splitter);
        QStringList sizes;
        for (const int pixels : splitter.sizes())
            sizes.append(storedUnits(splitter.orientation() == Qt::Horizontal ? units.xUnits(pixels)
                                                                              : units.yUnits(pixels)));
        Guard step(errors, QStringLiteral("Form: %1 (Splitter_Moved)").arg(splitter.objectName()));
        step([&] { settings.setValue(name, sizes.join(u',')); });
    });
}

}  // namespace tolvane
