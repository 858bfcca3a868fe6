#pragma once

#include "filter/FilterDefinition.h"

#include <QObject>
#include <QString>

namespace tolvane {

class ErrorHandler;
class Guard;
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
    // The user typed an extension that may have no box (`text` as
    // FilterDefinition::extensionText takes it; empty removes the typed one).
    // It replaces the one typed before; one that has a box checks that box. A
    // seventh extension is refused with the same message as a seventh box, a
    // text that is no extension without one; returns whether the filter took it.
    bool typeExtension(const QString& text);

    QString filtersFolder() const;
    static QString fileTypes() { return QStringLiteral("Tolvane Filter (*.flt)"); }

signals:
    void changed();

private:
    // Whether `next` names at most six extensions; if not, says so.
    bool withinLimit(Guard& step, const FilterDefinition& next);
    // Keeps the first six checked extensions in index order, then the typed
    // one: the ones a submit uses. Returns how many were checked.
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
