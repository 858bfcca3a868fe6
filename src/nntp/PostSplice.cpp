#include "nntp/PostSplice.h"

#include "base/ErrorMapping.h"
#include "base/Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tolvane {

namespace {

constexpr qint64 CopyBytes = 1024 * 1024;

}  // namespace

PostSplice::PostSplice(PostReport& report, const QList<qint64>& starts, const QString& dataFolder)
    : report_(report), starts_(starts)
{
    if (!report.workingFile.isEmpty())
        path_ = dataFolder + u'/' + report.workingFile;
}

// What was not committed goes; the old working file stays.
PostSplice::~PostSplice()
{
    new_.remove();
}

void PostSplice::put(int part, const QByteArray& body)
{
    if (path_.isEmpty()) {
        report_.data.insert(starts_[part] + added_, body);
        added_ += body.size();
        return;
    }
    if (!new_.isOpen()) {
        old_.setFileName(path_);
        if (!old_.open(QIODevice::ReadOnly))
            throw fileFailure(old_);
        new_.create(path_ + QStringLiteral(".fill"));
    }
    copyUpTo(starts_[part]);
    new_.appendBytes(body);
}

void PostSplice::copyUpTo(qint64 at)
{
    while (copied_ < at) {
        const QByteArray bytes = old_.read(std::min(CopyBytes, at - copied_));
        if (bytes.isEmpty())
            throw fileFailure(old_);
        new_.appendBytes(bytes);
        copied_ += bytes.size();
    }
}

void PostSplice::commit()
{
    if (!new_.isOpen())
        return;
    copyUpTo(old_.size());
    old_.close();
    new_.close();
    const QString written = new_.path();
    if (std::rename(QFile::encodeName(written).constData(), QFile::encodeName(path_).constData()) != 0) {
        const int error = errno;
        throw Failure(error == ENOSPC ? Err::DiskFull : Err::General,
                      QStringLiteral("The working file %1 cannot be replaced: %2")
                          .arg(path_, QString::fromLocal8Bit(std::strerror(error))));
    }
}

}  // namespace tolvane
