#include "decode/DecodedFile.h"

#include "base/FileNames.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::decoding {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Failure writeFailure(int error, const QString& what)
{
    const QString text = what + QStringLiteral(": ") + systemError(error);
    if (error == ENOSPC || error == EDQUOT)
        return Failure(Err::DiskFull, text);
    return Failure(Err::DecoderCannotWrite, text);
}

InputFile::InputFile(const QString& path) : path_(path)
{
    file_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file_ < 0)
        throw Failure(Err::DecoderCannotRead, QStringLiteral("The file %1 cannot be read: %2").arg(path, systemError(errno)));
    struct stat info {};
    size_ = ::fstat(file_, &info) == 0 && S_ISREG(info.st_mode) ? qint64(info.st_size) : -1;
    ::posix_fadvise(file_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile()
{
    ::close(file_);
}

qint64 InputFile::read(void* into, qint64 most)
{
    for (;;) {
        const ssize_t got = ::read(file_, into, size_t(most));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            throw Failure(Err::DecoderCannotRead,
                          QStringLiteral("The file %1 cannot be read: %2").arg(path_, systemError(errno)));
    }
}

OutputFile::OutputFile(const QString& target, const QString& subFolder, const QString& name)
    : name_(QFile::encodeName(name))
{
    QString folder = target;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    folder_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0)
        throw Failure(Err::DecoderCannotWrite,
                      QStringLiteral("The folder %1 cannot be opened: %2").arg(folder, systemError(errno)));
    folderPath_ = folder == QLatin1String("/") ? folder : folder + u'/';
    const QString sub = plainFileName(subFolder);
    if (!sub.isEmpty())
        enterSubFolder(sub);
    path_ = folderPath_ + name;
    openTemporary();
}

OutputFile::~OutputFile()
{
    if (file_ >= 0)
        ::close(file_);
    if (!temporary_.isEmpty())
        ::unlinkat(folder_, temporary_.constData(), 0);
    if (folder_ >= 0)
        ::close(folder_);
}

void OutputFile::write(const unsigned char* data, qsizetype length)
{
    while (length > 0) {
        const ssize_t written = ::write(file_, data, size_t(length));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw writeFailure(errno, QStringLiteral("The file %1 cannot be written").arg(path_));
        }
        data += written;
        length -= written;
    }
}

void OutputFile::writeAt(const unsigned char* data, qsizetype length, qint64 offset)
{
    while (length > 0) {
        const ssize_t written = ::pwrite(file_, data, size_t(length), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw writeFailure(errno, QStringLiteral("The file %1 cannot be written").arg(path_));
        }
        data += written;
        length -= written;
        offset += written;
    }
}

QString OutputFile::commit()
{
    const int closed = ::close(file_);
    file_ = -1;
    if (closed != 0)
        throw writeFailure(errno, QStringLiteral("The file %1 cannot be written").arg(path_));
    if (::renameat(folder_, temporary_.constData(), folder_, name_.constData()) != 0) {
        const int error = errno;
        throw Failure(error == ENOSPC ? Err::DiskFull : Err::DecoderCannotWrite,
                      QStringLiteral("The file %1 cannot be put in place: %2").arg(path_, systemError(error)));
    }
    temporary_.clear();
    return path_;
}

QString OutputFile::commit(const QString& name)
{
    name_ = QFile::encodeName(name);
    path_ = folderPath_ + name;
    return commit();
}

void OutputFile::enterSubFolder(const QString& sub)
{
    const QByteArray name = QFile::encodeName(sub);
    if (::mkdirat(folder_, name.constData(), 0777) != 0 && errno != EEXIST)
        throw writeFailure(errno, QStringLiteral("The folder %1 cannot be made").arg(folderPath_ + sub));
    const int inner = ::openat(folder_, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) {
        const int error = errno;
        struct stat info {};
        const bool link = ::fstatat(folder_, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        throw Failure(link ? Err::DecoderUnsafeTarget : Err::DecoderCannotWrite,
                      QStringLiteral("The folder %1 cannot be used: %2")
                          .arg(folderPath_ + sub, link ? QStringLiteral("it is a link") : systemError(error)));
    }
    ::close(folder_);
    folder_ = inner;
    folderPath_ += sub + u'/';
}

void OutputFile::openTemporary()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = ".tolvane-" + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".part";
        file_ = ::openat(folder_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file_ >= 0) {
            temporary_ = name;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    throw writeFailure(errno, QStringLiteral("The file %1 cannot be made").arg(path_));
}

JobQueue::~JobQueue()
{
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        jobs_.clear();  // left for a failure: nothing waits for them any more
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void JobQueue::run(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            thread_ = std::thread([this] { work(); });
        rethrow();
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void JobQueue::wait()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    rethrow();
}

void JobQueue::rethrow()
{
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void JobQueue::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !jobs_.empty() || quit_; });
        if (quit_)
            return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !failure_)
            failure_ = failure;
        busy_ = false;
        if (jobs_.empty())
            idle_.notify_all();
    }
}

}  // namespace tolvane::decoding
