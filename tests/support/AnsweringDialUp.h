#pragma once

#include "base/DialUp.h"

#include <QStringList>
#include <QTimer>
#include <deque>

namespace tolvane::testing {

// Dial-up networking whose link comes up whenever it is dialled.
struct AnsweringDialUp : DialUp {
    int dials = 0;
    int entryCount() const override { return 1; }
    QString entryName(int) const override { return QStringLiteral("Provider"); }
    int dial(const QString&) override
    {
        ++dials;
        emit stateChanged(8192, QStringLiteral("RASCS_Connected"));
        return 0;
    }
    void hangUp() override {}
    QString errorText() const override { return {}; }
};

// Dial-up networking that answers each dial from a script: the line comes up
// (after its progress states, once the event loop runs), stays silent, or the
// dial is refused at once. Without a script left, the line stays silent.
struct ScriptedDialUp : DialUp {
    enum class Line { Up, Silent, Refused };

    QStringList names{QStringLiteral("Provider"), QStringLiteral("Another")};
    std::deque<Line> script;
    QStringList dialled;  // the entry of every dial, in order
    int hangUps = 0;
    bool editor = false;
    int editorOpened = 0;

    int entryCount() const override { return int(names.size()); }
    QString entryName(int index) const override { return names.value(index); }
    int dial(const QString& entry) override
    {
        dialled.append(entry);
        Line line = Line::Silent;
        if (!script.empty()) {
            line = script.front();
            script.pop_front();
        }
        if (line == Line::Refused)
            return 623;
        emit stateChanged(0, QStringLiteral("RASCS_OpenPort"));
        if (line == Line::Up)
            QTimer::singleShot(0, this, [this] {
                emit stateChanged(6, QStringLiteral("RASCS_Authenticate"));
                emit stateChanged(8192, QStringLiteral("RASCS_Connected"));
            });
        return 0;
    }
    void hangUp() override { ++hangUps; }
    QString errorText() const override { return QStringLiteral("The phone book entry could not be found."); }
    bool hasConnectionEditor() const override { return editor; }
    void openConnectionEditor() override { ++editorOpened; }
};

}  // namespace tolvane::testing
