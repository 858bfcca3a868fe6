#pragma once

#include <QObject>
#include <QString>
#include <array>

namespace tolvane {

// The six options of the main window's menus, kept as check marks.
class Options : public QObject {
    Q_OBJECT
public:
    enum Option { CompareBin, DecodeDelete, AggressiveFlush, MultiSense, AutoDecode, Thumbs, Count };

    using QObject::QObject;

    bool isChecked(Option option) const { return checked_[option]; }
    void setChecked(Option option, bool checked);

    // Key in the settings store and name of the menu item of each option.
    static QString settingsKey(Option option);
    static QString menuName(Option option);

signals:
    void changed(tolvane::Options::Option option, bool checked);

private:
    std::array<bool, Count> checked_{};
};

}  // namespace tolvane
