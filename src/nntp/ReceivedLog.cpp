#include "nntp/ReceivedLog.h"

#include "base/ErrorMapping.h"

#include <QFileInfo>

namespace tolvane {

namespace {

// A received line as Data.log shows it: control characters other than tab as \xNN.
QByteArray visible(QByteArrayView line)
{
    QByteArray shown;
    shown.reserve(line.size());
    for (const char c : line) {
        const auto u = static_cast<uchar>(c);
        if ((u < 32 && c != '\t') || u == 127)
            shown += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            shown += c;
    }
    return shown;
}

}  // namespace

ReceivedLog::ReceivedLog(QString programFolder) : programFolder_(std::move(programFolder)) {}

void ReceivedLog::setOn(bool on)
{
    const std::lock_guard lock(mutex_);
    on_ = on;
    if (!on)
        file_.close();
}

void ReceivedLog::write(QByteArrayView line)
{
    const std::lock_guard lock(mutex_);
    if (!on_)
        return;
    if (!file_.isOpen() || file_.size() >= MaxLogBytes)
        open();
    const QByteArray shown = visible(line) + "\r\n";
    if (file_.write(shown) < 0 || !file_.flush())
        throw fileFailure(file_);
}

void ReceivedLog::writeQuietly(QByteArrayView line)
{
    try {
        write(line);
    } catch (const Failure& failure) {
        const std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = failure;
        on_ = false;
        file_.close();
    }
}

std::optional<Failure> ReceivedLog::takeFailure()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(failure_, std::nullopt);
}

// A full log is moved aside, replacing the one moved aside before, so that the
// log of a long stream never holds more than twice the cap.
void ReceivedLog::open()
{
    const QString path = programFolder_ + QStringLiteral("/Data.log");
    file_.close();
    if (QFileInfo(path).size() >= MaxLogBytes) {
        const QString old = programFolder_ + QStringLiteral("/Data.old.log");
        QFile::remove(old);
        QFile::rename(path, old);
    }
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append))
        throw fileFailure(file_);
}

}  // namespace tolvane
