#pragma once

#include "base/PostSubject.h"

#include <QString>
#include <QStringView>
#include <optional>

// What a subject announces: the file it names (the part numbers, and whether a
// subject follows another part of its post, are read in base/PostSubject.h).
// Plain functions of the text, with no database.
namespace tolvane {

enum class SubjectFileMode : qint16 {
    Cleanup = 0,        // a subject without a known extension names " "
    BodyRetrieval = 1,  // ... names "file<N>.tmp", N the body counter
};

// The file name a subject announces. A yEnc subject names the file it quotes
// (`"beach.jpg" yEnc (1/3)` names beach.jpg), as a plain file name in the
// letter case posted, whatever its extension. Any other subject names,
// upper-cased, the text from the last
// delimiter before the first known extension (the extension captions in index
// order; the first caption found decides) up to the end of that extension. A
// blank delimits; so does a "[" with no blank after it, and a "(" with no blank
// and no "[" after it; with no delimiter the name starts the subject. An
// opening bracket or quote that the name then begins with is left out.
// That name is text from the network: whoever makes a path of it reduces it
// to a plain file name first.
QString ParseSubjectFile(SubjectFileMode mode, const QString& subject, qint64 bodyCounter = 0);

}  // namespace tolvane
