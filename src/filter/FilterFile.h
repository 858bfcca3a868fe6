#pragma once

#include "filter/FilterDefinition.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tolvane {

// The filter file (*.flt): nineteen lines, each ended by CR LF, in this order:
//   KeyWords=<keywords>
//   AvoidKeyWords=<keywords to avoid>
//   ConditionAnd=1 or 0
//   ConditionOr=0 or 1
//   Ext(0)=1 or 0  ...  Ext(14)=1 or 0
// then one line for each named extension that has no line of its own (a box
// past the fifteenth, or the typed one), in the order of
// FilterDefinition::checkedExtensions():
//   Extension=.RAR
// The earlier program reads nineteen lines and ignores the rest, so it still
// loads such a file, without those extensions; its own files have no such
// lines and load as before.
//
// Tolvane writes UTF-8 without a byte-order mark. Files of the earlier Windows
// program are Windows-1252; so a file is read as UTF-8 when its bytes are valid
// UTF-8 (plain ASCII is), else as Windows-1252.
//
// Lines are taken by their position, not by their key, so a hand-edited file
// loads as the earlier program loaded it.
class FilterFile {
public:
    // The longest line read, in bytes. A keyword text never comes near it; a
    // longer line means the file is something else.
    static constexpr qsizetype MaxLineBytes = 1024 * 1024;
    static constexpr int LineCount = 19;
    // Room for an extension line for every box without a line, and the typed one.
    static constexpr int MostLines =
        LineCount + FilterDefinition::ExtensionCount - FilterDefinition::OwnLineExtensions + 1;

    // The file's text. A line break inside a keyword text becomes a blank:
    // lines are positions, so a break would shift every later line, and the
    // filter splits its words at blanks anyway. Throws Failure for a keyword
    // text longer than the reader takes.
    static QByteArray text(const FilterDefinition& filter);

    // The filter the lines give, counted from the first; missing ones leave
    // their part cleared. Lines 1 and 2 lose their first 9 and 14 characters,
    // whatever they say. Exactly one condition comes out selected: lines that
    // select neither mean OR. Of the lines past the nineteenth only those
    // beginning "Extension=" (any letter case) count, each checking the box of
    // its extension or, for the first without a box, typing it; the others,
    // and extensions that are no extension text, are ignored.
    static FilterDefinition parse(const QStringList& lines);

    // Bytes as the reader sees them: UTF-8 when valid, else Windows-1252.
    static QString decode(const QByteArray& bytes);

    // Writes the filter to `path`, replacing a file of that name. The old file
    // stays whole until the new one is complete. Throws Failure.
    static void write(const QString& path, const FilterDefinition& filter);

    // Reads the filter in `path`. Throws Failure when the file cannot be
    // opened or read, is empty, or holds what cannot be text (NUL bytes, a
    // line longer than MaxLineBytes); the description says which.
    static FilterDefinition read(const QString& path);

    // The first `MostLines` lines of `path`, decoded; the rest is not read.
    // Throws Failure as read() does.
    static QStringList readLines(const QString& path);

    // Why the file at `path` is no filter file to run unattended: it cannot be
    // read, is empty, or one of the first nineteen lines does not begin with
    // the key of its place (a file that was not written as a filter file).
    // Empty when it is one.
    static QString problem(const QString& path);
};

}  // namespace tolvane
