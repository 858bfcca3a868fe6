/*
 * Runs the par2 program as a child process and turns its exit status and output into a Result.
 * verify and repair differ only in their arguments; run does the work and waits in a nested event
 * loop, so its caller is held while progress and stop still get through. During the wait
 * readOutput reports progress and keeps the end of the output, from which run afterwards reads the
 * block count and the last line.
 */
#include "repair/Par2Tool.h"

#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tolvane {

namespace {

constexpr qsizetype TailBytes = 4096;  // of the output kept for the lines read at the end

std::optional<qint64> blocksNeededIn(const QByteArray& output)
{
    static const QRegularExpression need(QStringLiteral(R"(You need (\d+) more recovery blocks?)"));
    const QRegularExpressionMatch match = need.match(QString::fromLatin1(output));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

// The last line par2 wrote, without its progress counts.
QString lastLineOf(const QByteArray& output)
{
    QList<QByteArray> lines = output.simplified().isEmpty() ? QList<QByteArray>() : output.split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // Text rewritten in place is parted by carriage returns, so "Loading: 50%\rDone" gives "Done".
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last().split('\r').last().trimmed());
}

Par2Tool::Result::End endOf(int exitCode)
{
    switch (exitCode) {
    case 0:
        return Par2Tool::Result::End::AllCorrect;
    case 1:
        return Par2Tool::Result::End::RepairPossible;
    case 2:
        return Par2Tool::Result::End::RepairNotPossible;
    default:
        return Par2Tool::Result::End::Failed;
    }
}

}  // namespace

bool Par2Tool::available() const
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

Par2Tool::Result Par2Tool::verify(const QString& folder, const QString& index, const QStringList& extraFiles)
{
    // The "--" ends the options, so a file name that begins with a dash is still taken as a name.
    return run(folder, QStringList{QStringLiteral("verify"), QStringLiteral("--"), index} + extraFiles);
}

Par2Tool::Result Par2Tool::repair(const QString& folder, const QString& index)
{
    return run(folder, {QStringLiteral("repair"), QStringLiteral("--"), index});
}

void Par2Tool::stop()
{
    stopped_ = true;
    if (running_)
        running_->kill();
}

Par2Tool::Result Par2Tool::run(const QString& folder, const QStringList& arguments)
{
    Result result;
    stopped_ = false;
    QProcess process;
    process.setProgram(QStandardPaths::findExecutable(program));
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    QByteArray tail;
    QObject::connect(&process, &QProcess::readyRead, [&] { readOutput(process, tail); });
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    running_ = &process;
    process.start();
    // A start that fails at once has already called quit, which does nothing before exec; entering
    // the loop then would wait forever.
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
        loop.exec();
    // The process is local to this call, so stop must not find the pointer afterwards.
    running_ = nullptr;
    if (process.error() == QProcess::FailedToStart) {
        result.why = QStringLiteral("par2 could not be started: ") + process.errorString();
        return result;
    }
    readOutput(process, tail);
    result.blocksNeeded = blocksNeededIn(tail);
    // Asked before the exit status, because a killed process also counts as CrashExit.
    if (stopped_) {
        result.end = Result::End::Stopped;
        result.why = QStringLiteral("par2 was stopped");
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.end = Result::End::Crashed;
        result.why = QStringLiteral("par2 was killed or crashed");
    } else {
        result.exitCode = process.exitCode();
        result.end = endOf(result.exitCode);
        if (result.end == Result::End::Failed)
            result.why =
                QStringLiteral("par2 ended with exit status %1: %2").arg(result.exitCode).arg(lastLineOf(tail));
    }
    return result;
}

void Par2Tool::readOutput(QProcess& process, QByteArray& tail)
{
    const QByteArray chunk = process.readAll();
    if (chunk.isEmpty())
        return;
    // Joining before cutting keeps a line whole that came in two reads; 4000 bytes kept and 200
    // new ones drop the oldest 104.
    tail = (tail + chunk).right(TailBytes);
    if (!progress)
        return;
    static const QRegularExpression stage(QStringLiteral(R"(([A-Za-z]+): (\d{1,3})(?:\.\d)?%)"));
    QRegularExpressionMatch last;
    for (const QRegularExpressionMatch& match : stage.globalMatch(QString::fromLatin1(chunk)))
        last = match;
    // Only the newest count of the chunk is told: "Repairing: 12.5%" gives "Repairing" and 12.
    // Three digits could read up to 999, hence the cap.
    if (last.hasMatch())
        progress(last.captured(1), std::min(100, last.captured(2).toInt()));
}

}  // namespace tolvane
