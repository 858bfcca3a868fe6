/*
 * Appends one tab-separated UTF-8 entry per call to Trace.Log, stripping control characters from
 * each value so that none can add a tab or line break.
 */
#include "base/TraceLog.h"

#include "base/ErrorMapping.h"

#include <QFile>

namespace tolvane {

QString oneLineText(QString text)
{
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text;
}

void appendTraceLine(const QString& programFolder, const TraceEntry& entry)
{
    QFile log(programFolder + QStringLiteral("/Trace.Log"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        throw fileFailure(log);
    const QString line = QStringLiteral("FileName: ") + oneLineText(entry.fileName) + QStringLiteral("\tSubject: ")
                         + oneLineText(entry.subject) + QStringLiteral("\tNewsGroup: ") + oneLineText(entry.group)
                         + (entry.note.isEmpty() ? QString() : u'\t' + oneLineText(entry.note))
                         + QStringLiteral("\r\n");
    const QByteArray bytes = line.toUtf8();
    // write() may only fill QFile's buffer, so a full disk can first show at flush(); both are
    // checked to report it here.
    if (log.write(bytes) != bytes.size() || !log.flush())
        throw fileFailure(log);
}

}  // namespace tolvane
