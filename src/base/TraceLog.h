#pragma once

#include <QString>

namespace tolvane {

// One line of Trace.Log in the program folder: what became of one post.
//   FileName: <decoded file> TAB Subject: <subject> TAB NewsGroup: <group> [TAB <note>]
// The note, when there is one, says why the post gave no whole file
// ("Damaged: ...", "No file: ..."). Values from outside lose their control
// characters, so that every entry stays on one line. A failed write throws.
struct TraceEntry {
    QString fileName;  // the decoded file's name without folder; empty when none was written
    QString subject;
    QString group;
    QString note;
};

void appendTraceLine(const QString& programFolder, const TraceEntry& entry);

// A text from a server or a post, made fit for one line of a status, a log or
// a terminal: every control character (escape sequences among them) goes.
QString oneLineText(QString text);

}  // namespace tolvane
