#include "decode/DecodedFile.h"

#include "base/FileNames.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

namespace {

// Enough for any folder a person keeps; beyond it the folder is being filled on purpose.
constexpr int MostNumberedNames = 1000;

// "name (2).ext": the number goes before the last extension, as file managers do.
QByteArray numberedName(const QByteArray& name, int number)
{
    const QString plain = QFile::decodeName(name);
    const qsizetype dot = plain.lastIndexOf(u'.');
    const qsizetype cut = dot > 0 ? dot : plain.size();
    return QFile::encodeName(plain.left(cut) + QStringLiteral(" (%1)").arg(number) + plain.mid(cut));
}

// A rename that never replaces; where the file system lacks it, a hard link does the same.
int renameNoReplace(int folder, const char* from, const char* to)
{
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::linkat(folder, from, folder, to, 0) != 0)
        return -1;
    ::unlinkat(folder, from, 0);
    return 0;
}

bool sameContent(int one, int other)
{
    constexpr qsizetype Block = 64 << 10;
    const auto a = std::make_unique_for_overwrite<char[]>(Block);
    const auto b = std::make_unique_for_overwrite<char[]>(Block);
    for (;;) {
        const ssize_t got = ::read(one, a.get(), Block);
        if (got < 0)
            return false;
        qsizetype have = 0;
        while (have < got) {
            const ssize_t more = ::read(other, b.get() + have, size_t(got - have));
            if (more <= 0)
                return false;
            have += more;
        }
        if (got == 0)
            return ::read(other, b.get(), 1) == 0;
        if (std::memcmp(a.get(), b.get(), size_t(got)) != 0)
            return false;
    }
}

thread_local NameClashWatch* currentWatch = nullptr;

}  // namespace

QString OutputFile::commit()
{
    closeFile();
    const QByteArray wanted = name_;
    for (int number = 1; number <= MostNumberedNames; ++number) {
        const QByteArray name = number == 1 ? wanted : numberedName(wanted, number);
        if (!placeAt(name, number == 1))
            continue;
        name_ = name;
        path_ = folderPath_ + QFile::decodeName(name);
        if (number > 1)
            NameClashWatch::tell(QFile::decodeName(wanted), QFile::decodeName(name));
        return path_;
    }
    throw Failure(Err::DecoderCannotWrite,
                  QStringLiteral("The file %1 cannot be put in place: its name and the next %2 numbered names are taken")
                      .arg(path_)
                      .arg(MostNumberedNames - 1));
}

QString OutputFile::commit(const QString& name)
{
    closeFile();
    name_ = QFile::encodeName(name);
    path_ = folderPath_ + name;
    replace(name_);
    return path_;
}

void OutputFile::closeFile()
{
    const int closed = ::close(file_);
    file_ = -1;
    if (closed != 0)
        throw writeFailure(errno, QStringLiteral("The file %1 cannot be written").arg(path_));
}

bool OutputFile::placeAt(const QByteArray& name, bool replaceLink)
{
    for (;;) {
        if (renameNoReplace(folder_, temporary_.constData(), name.constData()) == 0) {
            temporary_.clear();
            return true;
        }
        if (errno != EEXIST)
            throw placeFailure(errno, name);
        struct stat held {};
        if (::fstatat(folder_, name.constData(), &held, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;  // gone meanwhile: the name is free again
            return false;
        }
        if (S_ISLNK(held.st_mode) && replaceLink) {
            replace(name);
            return true;
        }
        if (!S_ISREG(held.st_mode) || !holdsSameBytes(name))
            return false;
        ::unlinkat(folder_, temporary_.constData(), 0);
        temporary_.clear();
        return true;
    }
}

bool OutputFile::holdsSameBytes(const QByteArray& name) const
{
    const int held = ::openat(folder_, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0)
        return false;
    const int ours = ::openat(folder_, temporary_.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat a {}, b {};
    const bool same = ours >= 0 && ::fstat(held, &a) == 0 && ::fstat(ours, &b) == 0 && S_ISREG(a.st_mode)
                      && a.st_size == b.st_size && sameContent(held, ours);
    if (ours >= 0)
        ::close(ours);
    ::close(held);
    return same;
}

void OutputFile::replace(const QByteArray& name)
{
    if (::renameat(folder_, temporary_.constData(), folder_, name.constData()) != 0)
        throw placeFailure(errno, name);
    temporary_.clear();
}

Failure OutputFile::placeFailure(int error, const QByteArray& name) const
{
    return Failure(error == ENOSPC ? Err::DiskFull : Err::DecoderCannotWrite,
                   QStringLiteral("The file %1 cannot be put in place: %2")
                       .arg(folderPath_ + QFile::decodeName(name), systemError(error)));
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

NameClashWatch::NameClashWatch() : outer_(currentWatch)
{
    currentWatch = this;
}

NameClashWatch::~NameClashWatch()
{
    currentWatch = outer_;
}

void NameClashWatch::tell(const QString& wanted, const QString& used)
{
    if (!currentWatch)
        return;
    currentWatch->wanted = wanted;
    currentWatch->used = used;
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
