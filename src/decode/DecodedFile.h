#pragma once

#include "base/Failure.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// What the decoders share to put a decoded file on disk.
namespace tolvane::decoding {

QString systemError(int error);
// A failed write: a full disk is the guard's DiskFull, anything else DecoderCannotWrite.
Failure writeFailure(int error, const QString& what);

// A working file read from its start to its end, closed when it goes. A
// failure to open or read it is the guard's DecoderCannotRead.
class InputFile {
public:
    explicit InputFile(const QString& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Up to `most` bytes; 0 at the end.
    qint64 read(void* into, qint64 most);
    // -1 when it is not a plain file.
    qint64 size() const { return size_; }

private:
    QString path_;
    int file_ = -1;
    qint64 size_ = -1;
};

// The file being written: a temporary file in the target folder that becomes
// the named file only when it is complete. Folders are held open, so the file
// lands in the folder that was checked, whatever happens to the path meanwhile.
// A file that is never committed leaves nothing behind.
class OutputFile {
public:
    // `folder` as the user chose it; `subFolder` from outside (a group): a plain
    // name below it, made when missing, never a link; `name` a plain file name.
    OutputFile(const QString& folder, const QString& subFolder, const QString& name);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends at the end of what was written so far.
    void write(const unsigned char* data, qsizetype length);
    // Writes at a place of its own, the rest of the file left as it is.
    void writeAt(const unsigned char* data, qsizetype length, qint64 offset);

    // Puts the complete file in place under its name, never over another
    // file: an earlier file of that name with the same bytes is this file
    // already and stays (a re-decode changes nothing); any other file, folder
    // or the like keeps its name, and this file takes the first free one of
    // "name (2).ext", "name (3).ext", ... (or that one holding the same bytes).
    // A link at the name is replaced, not followed. Returns the full path used.
    QString commit();
    // Puts the complete file in place of whatever holds this other plain name
    // in the same folder (a damaged post's file, which no one takes for the
    // file). Returns its full path.
    QString commit(const QString& name);

private:
    void closeFile();
    // Whether the temporary file took `name`: false when the name is held by a file of other bytes or by anything else.
    bool placeAt(const QByteArray& name, bool replaceLink);
    bool holdsSameBytes(const QByteArray& name) const;
    void replace(const QByteArray& name);
    Failure placeFailure(int error, const QByteArray& name) const;
    void enterSubFolder(const QString& sub);
    void openTemporary();

    QByteArray name_;
    QByteArray temporary_;
    QString folderPath_;
    QString path_;
    int folder_ = -1;
    int file_ = -1;
};

// While it lives, a commit on this thread that had to take a free name in
// place of its own says so here, for the caller who tells the user.
class NameClashWatch {
public:
    NameClashWatch();
    ~NameClashWatch();
    NameClashWatch(const NameClashWatch&) = delete;
    NameClashWatch& operator=(const NameClashWatch&) = delete;

    // The name the file wanted and the one it got; both empty when no clash was met.
    QString wanted;
    QString used;

    static void tell(const QString& wanted, const QString& used);

private:
    NameClashWatch* outer_;
};

// A thread that runs the jobs handed to it in their order, as many waiting as
// the caller hands over, so that the disk's share of the work (or a checksum)
// overlaps the decoding of the next buffer; the caller keeps what a job uses
// until it is done. The
// first failure of a job comes back at the next hand-over or wait; the jobs
// after it still run, so that the caller's count of them stays right.
class JobQueue {
public:
    JobQueue() = default;
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    void run(std::function<void()> job);
    // Waits until every job handed over is done.
    void wait();

private:
    void rethrow();
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::thread thread_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool quit_ = false;
    std::exception_ptr failure_;
};

}  // namespace tolvane::decoding
