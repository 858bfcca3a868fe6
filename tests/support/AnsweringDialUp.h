#pragma once

#include "base/DialUp.h"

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

}  // namespace tolvane::testing
