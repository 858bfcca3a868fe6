#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QScreen;
class QSplitter;
class QTimer;
class QWidget;

namespace tolvane {

class ErrorHandler;
class Settings;

// Where windows open: wholly inside the available area of the screen the main
// window is on. The rectangles are frame rectangles (title bar included).
namespace placement {

// The share of the available area the main window takes on a first start.
inline constexpr double FirstStartShare = 0.7;

// The screen under the middle of `rect`, else the primary screen.
QScreen* screenAt(const QRect& rect);
// The available area of the screen under the middle of `rect`, else the primary screen's.
QRect areaAt(const QRect& rect);
// The available area of the screen `anchor` is on; the primary screen's without one.
QRect availableArea(const QWidget* anchor);

// `wanted` moved, and shrunk only where it is larger, to lie wholly in `area`.
QRect fitted(const QRect& wanted, const QRect& area);
QRect centred(const QSize& size, const QRect& area);
// The main window's first place: the share of `area`, centred, never below `minimum`.
QRect firstStart(const QRect& area, const QSize& minimum);
// A place for `size` in `area` that keeps clear of `other`: to its right,
// else its left, else below, else above, narrowed to the room there. None
// when no side has room for half of `size`.
std::optional<QRect> beside(const QSize& size, const QRect& other, const QRect& area);

// The frame the window manager puts around `window`: its own once shown, else
// that of `anchor` (a shown window of the same program), else none.
QMargins frameMargins(const QWidget& window, const QWidget* anchor);
// Puts the frame of `window` at `frame`: its inner size is the frame's less `margins`.
void setFrame(QWidget& window, const QRect& frame, const QMargins& margins);
QRect frameOf(const QWidget& window, const QMargins& margins);

}  // namespace placement

// Keeps a window's place: each time it is shown it opens where it was last
// left (or, the first time, where `firstPlace` says), fitted into the screen
// of the anchor; where it is left is stored in the settings under
// <name>Left, <name>Top, <name>Width and <name>Height in layout units.
// A window of fixed size keeps its size.
class WindowPlacement : public QObject {
public:
    // The frame rectangle a window opens at when nothing is stored, given the area it must fit.
    using FirstPlace = std::function<QRect(const QSize& frameSize, const QRect& area)>;

    static WindowPlacement* keep(QWidget& window, Settings& settings, ErrorHandler& errors, const QString& name,
                                 QWidget* anchor, FirstPlace firstPlace = {});
    // Sizes of the splitter's panes restored from and stored under `name` (layout units, comma separated).
    static void keepSplitter(QSplitter& splitter, Settings& settings, ErrorHandler& errors, const QString& name);

    // Puts the window clear of `other` (a frame rectangle), at once when it is
    // open, else when it opens next. False, and nothing changes, when the
    // screen has no room beside `other`.
    bool moveBeside(const QRect& other);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowPlacement(QWidget& window, Settings& settings, ErrorHandler& errors, QString name, QWidget* anchor,
                    FirstPlace firstPlace);
    void open();
    std::optional<QRect> stored() const;
    void store();
    bool fixedSize() const;

    QWidget& window_;
    Settings& settings_;
    ErrorHandler& errors_;
    QString name_;
    QPointer<QWidget> anchor_;
    FirstPlace firstPlace_;
    std::optional<QRect> nextPlace_;
    QTimer* storeSoon_;
    bool opened_ = false;
};

}  // namespace tolvane
