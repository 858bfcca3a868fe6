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
    // Both return whether a file was read; a file that cannot be read leaves
    // the filter cleared.
    // Reads `path` for the batch run, which nobody watches: a problem goes to
    // the status text.
    bool loadFilterFile(const QString& path);
    // "Open Filter": asks with the open dialog, a problem is shown in a
    // message; a cancelled dialog loads nothing and keeps the filter.
    bool chooseFilterFile();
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
    // Where a problem with a filter file is told: nobody watches the batch run.
    enum class Told { InStatus, InMessage };
    bool readFilterFile(const QString& file, Told told);
    void report(Told told, const QString& text, const QString& title);

    ErrorHandler& errors_;
    Prompter& prompter_;
    StatusModel& status_;
    QString programFolder_;
    FilterDefinition value_;
};

}  // namespace tolvane
