#include "nntp/WorkingFile.h"

#include "base/ErrorMapping.h"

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
    file_.setFileName(path);
    // Unbuffered: the buffer here is the only one, so a flush reaches the system at once.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw fileFailure(file_);
    buffer_.reserve(BufferBytes + 4096);
}

void WorkingFile::appendLine(QByteArrayView line)
{
    buffer_.append(line.data(), line.size());
    buffer_.append("\r\n", 2);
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
    if (!file_.isOpen())
        return;
    file_.close();
    file_.remove();
}

}  // namespace tolvane
