#pragma once

#include "filter/FilterDefinition.h"

#include <QObject>
#include <QString>

namespace tolvane {

class ErrorHandler;
class Prompter;
class StatusModel;

// The filter the Articles tab shows and a submit runs, with the commands that
// clear it, save it to a filter file and load one. The window binds to it
// both ways; the batch run loads files into it.
class CurrentFilter : public QObject {
    Q_OBJECT
public:
    CurrentFilter(ErrorHandler& errors, Prompter& prompter, StatusModel& status, QString programFolder,
                  QObject* parent = nullptr);

    const FilterDefinition& value() const { return value_; }
    // Emits changed() when the filter is not the same as before.
    void set(const FilterDefinition& filter);

    // Asks for a file name and writes the filter to it; a cancelled dialog writes nothing.
    void SaveFilterFile();
    // Mode 1 reads `path` (the batch run, which nobody watches: a problem goes
    // to the status text). Any other mode asks with the open dialog and ignores
    // `path`; a cancelled dialog loads nothing and keeps the filter. Returns 1
    // when a file was read; a file that cannot be read leaves the filter
    // cleared and returns 0.
    qint16 OpenFilterFile(qint16 mode, const QString& path);
    void mnuClearFilter_Click();
    // Extension box `index` was checked or unchecked. A seventh checked box is
    // refused with a message and unchecked again; returns whether the change stood.
    bool Ext_Click(int index, bool checked);

    QString filtersFolder() const;
    static QString fileTypes() { return QStringLiteral("Tolvane Filter (*.flt)"); }

signals:
    void changed();

private:
    // Keeps the first six checked extensions in index order, the ones a submit uses; returns how many were checked.
    static int limitExtensions(FilterDefinition& filter);
    void report(qint16 mode, const QString& text, const QString& title);

    ErrorHandler& errors_;
    Prompter& prompter_;
    StatusModel& status_;
    QString programFolder_;
    FilterDefinition value_;
};

}  // namespace tolvane
