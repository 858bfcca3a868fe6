#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane {

// Articles are plain text; the reader keeps them as rich text files too.

// The text as a rich text (RTF) document in a fixed-pitch font, one paragraph a line.
QByteArray plainToRtf(const QString& text);
// The text of a rich text document: paragraphs and line breaks become line
// ends, tabs stay, formatting and embedded destinations (fonts, colours,
// pictures) are dropped.
QString rtfToPlain(const QByteArray& rtf);
// Whether `bytes` begin as a rich text document does.
bool looksLikeRtf(const QByteArray& bytes);

}  // namespace tolvane
