#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace tolvane {

// A working file of body retrieval, written line by line through a buffer of
// its own: the lines go out in large writes, and flush() hands everything to
// the system, so that a body once flushed survives a stop or a crash.
class WorkingFile {
public:
    static constexpr qsizetype BufferBytes = 256 * 1024;

    WorkingFile() = default;
    ~WorkingFile();
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;

    // Makes the file, which must not exist yet: a name already taken (a planted
    // link among them, dangling or not) is never written through. A failure is
    // thrown as the guard's error number.
    void create(const QString& path);
    // One line, ended by CR LF.
    void appendLine(QByteArrayView line);
    // Bytes as they are: lines already ended.
    void appendBytes(QByteArrayView bytes);
    // Every byte given to it since it was made, buffered ones too.
    qint64 written() const { return written_; }
    void flush();
    // Flushes and closes; nothing happens when it is not open.
    void close();
    // Closes an open file without writing what is buffered, and deletes the
    // file it made, open or closed (a close that failed leaves it on disk).
    void remove();

    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return path_; }

private:
    void writeBuffer();

    QFile file_;
    QString path_;
    QByteArray buffer_;
    qint64 written_ = 0;
};

}  // namespace tolvane
