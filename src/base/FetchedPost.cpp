#include "base/FetchedPost.h"

#include "base/ErrorMapping.h"
#include "base/WorkingNames.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

namespace {

Failure writeFailure(int error, const QString& path)
{
    return Failure(error == ENOSPC || error == EDQUOT ? Err::DiskFull : Err::General,
                   QStringLiteral("The working file %1 cannot be written: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

// Makes `path` anew with `bytes`; a failure takes the half-written file with it.
void writeNew(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw writeFailure(errno, path);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(name.constData());
            throw writeFailure(error, path);
        }
        done += n;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        throw writeFailure(error, path);
    }
}

}  // namespace

void writeHeaderFile(const FetchedPost& post, const QString& dataFolder)
{
    QByteArray lines = post.announcedName.toUtf8() + "\r\n" + post.group.toUtf8() + "\r\n" + post.subject.toUtf8()
                       + "\r\n";
    if (post.partsMissing > 0)
        lines += QByteArray::number(post.partsMissing) + "\r\n";
    writeNew(dataFolder + u'/' + working::headerName(post.seq), lines);
}

void writeWorkingFiles(const FetchedPost& post, const QString& dataFolder)
{
    writeHeaderFile(post, dataFolder);
    const QString header = dataFolder + u'/' + working::headerName(post.seq);
    try {
        writeNew(dataFolder + u'/' + working::dataName(post.seq), post.data);
    } catch (const Failure&) {
        QFile::remove(header);
        throw;
    }
}

}  // namespace tolvane
