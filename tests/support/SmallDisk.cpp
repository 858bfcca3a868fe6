#include "support/SmallDisk.h"

#include <QProcess>

#include <unistd.h>

namespace tolvane::testing {

SmallDisk::SmallDisk(const QString& size)
{
    if (::geteuid() != 0)
        unavailable_ = QStringLiteral("mounting a small file system needs root");
    else if (!mountPoint_.isValid())
        unavailable_ = QStringLiteral("no temporary folder to mount on");
    else if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                         QStringLiteral("size=") + size, QStringLiteral("tmpfs"),
                                                         mountPoint_.path()})
             != 0)
        unavailable_ = QStringLiteral("this machine cannot mount a tmpfs");
    else
        mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint_.path()});
}

TemporaryFoldersIn::TemporaryFoldersIn(const QString& folder) : before_(qgetenv("TMPDIR"))
{
    qputenv("TMPDIR", folder.toUtf8());
}

TemporaryFoldersIn::~TemporaryFoldersIn()
{
    before_.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", before_);
}

}  // namespace tolvane::testing
