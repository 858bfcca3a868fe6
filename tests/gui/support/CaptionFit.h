#pragma once

#include <QStringList>

class QWidget;

namespace tolvane::testing {

// What a look over a shown window's captions found: every caption it measured,
// as the user reads it, and one line for each that does not fit its control.
struct CaptionCheck {
    QStringList measured;
    QStringList clipped;
};

// Measures every shown label, button, check box, radio button, group box title
// and tab of `window` (its own widgets, not other windows) against the room its
// control has, in the control's font, after the pending layout work is done.
// A control cut off by an edge of its parent has only the part left over.
CaptionCheck checkCaptions(QWidget& window);

// A caption without the shortcut marks: "E&xit" reads "Exit", "&&" reads "&".
QString shownText(const QString& caption);

}  // namespace tolvane::testing
