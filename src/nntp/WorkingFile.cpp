#include "nntp/WorkingFile.h"

#include "base/ErrorMapping.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

WorkingFile::~WorkingFile()
{
    try {
        close();
    } catch (const Failure&) {
        // Its owner closes it and hears of a failure; going away must not throw.
    }
}

void WorkingFile::create(const QString& path)
{
    close();
    buffer_.clear();
    written_ = 0;
    path_.clear();  // a name already taken is never ours to remove
    file_.setFileName(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0644);
    if (fd < 0) {
        const int error = errno;
        throw Failure(error == ENOSPC || error == EDQUOT ? Err::DiskFull : Err::General,
                      QStringLiteral("The working file %1 cannot be made: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    path_ = path;
    // Unbuffered: the buffer here is the only one, so a flush reaches the system at once.
    if (!file_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw fileFailure(file_);
    }
    buffer_.reserve(BufferBytes + 4096);
}

void WorkingFile::appendLine(QByteArrayView line)
{
    appendBytes(line);
    appendBytes("\r\n");
}

void WorkingFile::appendBytes(QByteArrayView bytes)
{
    buffer_.append(bytes.data(), bytes.size());
    written_ += bytes.size();
    if (buffer_.size() >= BufferBytes)
        writeBuffer();
}

void WorkingFile::flush()
{
    if (file_.isOpen())
        writeBuffer();
}

void WorkingFile::writeBuffer()
{
    if (buffer_.isEmpty())
        return;
    const bool written = file_.write(buffer_) == buffer_.size();
    buffer_.resize(0);  // keeps its room for the next lines
    if (!written)
        throw fileFailure(file_);
}

void WorkingFile::close()
{
    if (!file_.isOpen())
        return;
    try {
        writeBuffer();
    } catch (...) {
        file_.close();
        throw;
    }
    file_.close();
}

void WorkingFile::remove()
{
    buffer_.resize(0);
    if (path_.isEmpty())
        return;
    file_.close();
    QFile::remove(path_);
    path_.clear();
}

}  // namespace tolvane
