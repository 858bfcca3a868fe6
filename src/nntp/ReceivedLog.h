#pragma once

#include "base/Failure.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

namespace tolvane {

// Data.log in the program folder: every line received, while it is on, from
// whichever connection and thread received it. Each line is flushed as it
// is written, so that a crash keeps what was received.
class ReceivedLog {
public:
    // Data.log is moved aside to Data.old.log when it reaches this size.
    static constexpr qint64 MaxLogBytes = 16 * 1024 * 1024;

    explicit ReceivedLog(QString programFolder);

    bool isOn() const { return on_; }
    void setOn(bool on);
    // A failure is thrown as the guard's error number.
    void write(QByteArrayView line);
    // Writes a line from a thread that cannot tell the user: the first
    // failure is kept for takeFailure(), and the log goes off.
    void writeQuietly(QByteArrayView line);
    std::optional<Failure> takeFailure();

private:
    void open();

    QString programFolder_;
    std::atomic<bool> on_ = false;
    std::mutex mutex_;
    QFile file_;
    std::optional<Failure> failure_;
};

}  // namespace tolvane
