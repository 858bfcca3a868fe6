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

// The header file's lines of what a post lacks; the MIME fields never have these names.
const QByteArray MissingField = "Missing-Articles:";
const QByteArray PartsMissingField = "Parts-Missing:";

// An article as a word of that line: no blank or control character in it.
QByteArray articleWord(const QString& article)
{
    QByteArray word = article.toUtf8();
    word.removeIf([](char c) { return uchar(c) <= ' ' || c == 0x7f; });
    return word;
}

constexpr qsizetype NamedMissing = 3;

}  // namespace

QString missingArticlesText(const QStringList& missing)
{
    QString text = missing.size() == 1 ? QStringLiteral("1 article no server had: ")
                                       : QStringLiteral("%1 articles no server had: ").arg(missing.size());
    text += missing.first(std::min(missing.size(), NamedMissing)).join(QStringLiteral(", "));
    if (missing.size() > NamedMissing)
        text += QStringLiteral(" and %1 more").arg(missing.size() - NamedMissing);
    return text;
}

bool takeLackingLine(QByteArrayView line, FetchedPost& post)
{
    if (line.startsWith(MissingField)) {
        post.missingArticles = QString::fromUtf8(line.sliced(MissingField.size())).split(u' ', Qt::SkipEmptyParts);
        return true;
    }
    if (line.startsWith(PartsMissingField)) {
        post.partsMissing = std::max(line.sliced(PartsMissingField.size()).trimmed().toLongLong(), 0ll);
        return true;
    }
    return false;
}

void writeHeaderFile(const FetchedPost& post, const QString& dataFolder)
{
    QByteArray text = post.announcedName.toUtf8() + "\r\n" + post.group.toUtf8() + "\r\n" + post.subject.toUtf8() + "\r\n";
    if (!post.missingArticles.isEmpty()) {
        QByteArrayList words;
        for (const QString& article : post.missingArticles)
            words.append(articleWord(article));
        text += MissingField + ' ' + words.join(' ') + "\r\n";
    }
    if (post.partsMissing > 0)
        text += PartsMissingField + ' ' + QByteArray::number(post.partsMissing) + "\r\n";
    writeNew(dataFolder + u'/' + working::headerName(post.seq), text + post.mimeFields);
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
