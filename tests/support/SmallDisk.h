#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tolvane::testing {

// A tmpfs of `size` (as mount takes it: "256k", "8m") on a temporary folder for
// the life of the object: a disk that a test can fill. Declare it before what
// lives on it. Mounting needs root; where it cannot be had, `unavailable()`
// says why and the test skips with that reason.
class SmallDisk {
public:
    explicit SmallDisk(const QString& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const QString& unavailable() const { return unavailable_; }
    QString path() const { return mountPoint_.path(); }

private:
    QTemporaryDir mountPoint_;
    QString unavailable_;
    bool mounted_ = false;
};

// While it lives, temporary folders (a TestProgram's home among them) are made in `folder`.
class TemporaryFoldersIn {
public:
    explicit TemporaryFoldersIn(const QString& folder);
    ~TemporaryFoldersIn();
    TemporaryFoldersIn(const TemporaryFoldersIn&) = delete;
    TemporaryFoldersIn& operator=(const TemporaryFoldersIn&) = delete;

private:
    QByteArray before_;
};

}  // namespace tolvane::testing
