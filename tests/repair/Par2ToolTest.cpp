// par2cmdline run on real sets: what its exit status and output say.
#include "repair/Par2Tool.h"
#include "support/Par2Sets.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::testing;
using End = Par2Tool::Result::End;

namespace {

class Par2ToolRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!par2Installed())
            GTEST_SKIP() << "par2 is not installed";
        // 40 blocks of data, 6 of recovery.
        ASSERT_TRUE(makePar2Set(folder.path(), "set", {{"a.bin", original(0)}, {"b.bin", original(1)}}, 1000, 6, 2));
    }

    static QByteArray original(int file) { return seededBytes(10 + file, file == 0 ? 25000 : 15000); }

    QString path(const QString& name) const { return folder.path() + u'/' + name; }

    void damage(const QString& name, qsizetype at, qsizetype bytes)
    {
        QByteArray data = readFile(path(name));
        data.replace(at, bytes, QByteArray(bytes, '\0'));
        ASSERT_TRUE(writeFile(path(name), data));
    }

    QTemporaryDir folder;
    Par2Tool tool;
};

}  // namespace

TEST_F(Par2ToolRun, WholeDamagedAndBeyondRepair)
{
    EXPECT_EQ(tool.verify(folder.path(), "set.par2").end, End::AllCorrect);

    damage("a.bin", 3000, 2500);  // three blocks
    const Par2Tool::Result possible = tool.verify(folder.path(), "set.par2");
    EXPECT_EQ(possible.end, End::RepairPossible);
    EXPECT_EQ(possible.exitCode, 1);
    EXPECT_FALSE(possible.blocksNeeded);

    QFile::remove(path("b.bin"));  // fifteen blocks more
    const Par2Tool::Result beyond = tool.verify(folder.path(), "set.par2");
    EXPECT_EQ(beyond.end, End::RepairNotPossible);
    EXPECT_EQ(beyond.exitCode, 2);
    EXPECT_EQ(beyond.blocksNeeded, 18 - 6);
}

TEST_F(Par2ToolRun, RepairsFromADamagedCopyUnderAnotherName)
{
    damage("a.bin", 0, 4000);
    ASSERT_TRUE(QFile::rename(path("a.bin"), path("a.bin.damaged")));
    // Missing under its name, its damaged copy is still read for blocks.
    EXPECT_EQ(tool.verify(folder.path(), "set.par2").blocksNeeded, 25 - 6);
    EXPECT_EQ(tool.verify(folder.path(), "set.par2", {"a.bin.damaged"}).end, End::RepairPossible);

    ASSERT_TRUE(QFile::rename(path("a.bin.damaged"), path("a.bin")));
    int lastPercent = -1;
    tool.progress = [&](const QString&, int percent) { lastPercent = percent; };
    EXPECT_EQ(tool.repair(folder.path(), "set.par2").end, End::AllCorrect);
    EXPECT_EQ(readFile(path("a.bin")), original(0));
    EXPECT_TRUE(QFile::exists(path("a.bin.1")));  // par2's backup of the damaged file
    EXPECT_GE(lastPercent, 0);
}

TEST_F(Par2ToolRun, KilledStoppedOrMissingIsNoRepair)
{
    damage("a.bin", 0, 4000);
    // A par2 that dies of a signal.
    const QString killer = path("par2-killed");
    ASSERT_TRUE(writeFile(killer, "#!/bin/sh\nkill -9 $$\n"));
    QFile::setPermissions(killer, QFile::permissions(killer) | QFile::ExeOwner);
    tool.program = killer;
    const Par2Tool::Result killed = tool.repair(folder.path(), "set.par2");
    EXPECT_EQ(killed.end, End::Crashed);
    EXPECT_FALSE(killed.why.isEmpty());

    // The user's stop, as par2 tells its first progress.
    tool.program = "par2";
    tool.progress = [&](const QString&, int) { tool.stop(); };
    EXPECT_EQ(tool.repair(folder.path(), "set.par2").end, End::Stopped);

    tool.program = path("no-such-par2");
    EXPECT_FALSE(tool.available());
    const Par2Tool::Result missing = tool.verify(folder.path(), "set.par2");
    EXPECT_EQ(missing.end, End::Failed);
    EXPECT_TRUE(missing.why.contains("could not be started")) << missing.why.toStdString();
}
