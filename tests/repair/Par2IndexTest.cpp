// Reading a par2 index by its packets, and the names of a set's files.
#include "repair/Par2Index.h"
#include "repair/Par2Names.h"
#include "support/Par2Sets.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::testing;

TEST(Par2Index, ReadsTheNamesOfAnIndexPar2Made)
{
    if (!par2Installed())
        GTEST_SKIP() << "par2 is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(makePar2Set(folder.path(), "photos",
                            {{"one.jpg", seededBytes(1, 30000)}, {"two words.bin", seededBytes(2, 12345)}}, 4096, 4,
                            2));
    const Par2Index index = readPar2Index(readFile(folder.path() + "/photos.par2"));
    EXPECT_TRUE(index.usable());
    EXPECT_EQ(index.setId.size(), 16);
    EXPECT_EQ(index.packetsPassed, 0);
    // The index need not list the files in the order they were given, so the names are sorted
    // before comparing.
    QStringList names = index.fileNames;
    names.sort();
    EXPECT_EQ(names, QStringList({"one.jpg", "two words.bin"}));
    EXPECT_EQ(index.unsafeNames(), QString());
}

TEST(Par2Index, NamesThatLeaveTheFolderAreTold)
{
    // `plain` tells whether the name stays a single file name in the set's folder. "..file" merely
    // begins with dots, a backslash counts as a separator as much as a slash, control characters
    // and an empty name are refused, and the UTF-8 "é" is allowed.
    const struct {
        QByteArray name;
        bool plain;
    } cases[] = {
        {"file.bin", true},       {"..file", true},      {"../up.bin", false}, {"sub/file.bin", false},
        {"sub\\file.bin", false}, {"/etc/passwd", false}, {"..", false},       {".", false},
        {"", false},              {"bell\x07.bin", false}, {"tab\t.bin", false}, {"caf\xc3\xa9.bin", true},
    };
    for (const auto& c : cases) {
        // A plain name comes first, so the check has to go through all the names and not stop at
        // the first.
        const Par2Index index = readPar2Index(par2Main() + par2FileDesc("plain.bin") + par2FileDesc(c.name));
        ASSERT_TRUE(index.hasMain);
        EXPECT_EQ(index.unsafeNames().isEmpty(), c.plain) << c.name.toStdString();
        EXPECT_EQ(whyNotPlainName(QString::fromUtf8(c.name)).has_value(), !c.plain) << c.name.toStdString();
    }
}

TEST(Par2Index, DamagedPacketsArePassedOverAndTheRestIsRead)
{
    const QByteArray main = par2Main();
    const QByteArray first = par2FileDesc("first.bin");
    QByteArray garbled = par2FileDesc("garbled.bin");
    garbled[garbled.size() - 8] = 'X';  // its checksum no longer holds
    QByteArray huge = par2FileDesc("huge.bin");
    // This gives 2^64 - 16, still a multiple of 4 as par2 lengths are, so only a comparison with
    // the bytes that remain can reject it.
    qToLittleEndian<quint64>(~quint64(0) - 15, huge.data() + 8);  // a length that would overflow an offset
    QByteArray shortLength = par2FileDesc("short.bin");
    // Eight bytes is less than the packet header itself, so such a length cannot be right.
    qToLittleEndian<quint64>(8, shortLength.data() + 8);
    const QByteArray otherSet = par2FileDesc("other.bin", "fedcba9876543210");
    const QByteArray last = par2FileDesc("last.bin");

    // Junk before and between the packets makes the reader search for the next packet start
    // instead of relying on the length of the one before.
    const Par2Index index = readPar2Index(QByteArray("junk before") + main + first + garbled + "noise" + huge
                                          + shortLength + otherSet + last + last.left(40));
    EXPECT_TRUE(index.hasMain);
    EXPECT_EQ(index.fileNames, QStringList({"first.bin", "last.bin"}));
    // The main packet and the descriptions of first.bin and last.bin.
    EXPECT_EQ(index.packets, 3);
    EXPECT_EQ(index.packetsPassed, 5);  // garbled, huge, short, of another set, the cut-off copy
}

TEST(Par2Index, NothingUsableInTruncatedOrForeignData)
{
    const QByteArray whole = par2Main() + par2FileDesc("file.bin");
    // Cuts at every seventh byte, starting with empty data and stopping short of the whole;
    // however much is kept, an incomplete index must not pass as usable.
    for (qsizetype cut = 0; cut < whole.size(); cut += 7) {
        const Par2Index index = readPar2Index(whole.left(cut));
        EXPECT_FALSE(index.usable()) << cut;
    }
    EXPECT_FALSE(readPar2Index(seededBytes(9, 100000)).usable());
    // File descriptions alone do not make a set: without a main packet the index is unusable.
    EXPECT_FALSE(readPar2Index(par2FileDesc("no main.bin")).usable());
}

TEST(Par2Names, RecoveryVolumesAndIndexes)
{
    // The block count is the second number, so vol07+08 gives 8. A volume name without digits is
    // taken for an index with the odd part in its base, while a ".damaged" ending or a bare
    // ".par2" is neither.
    const struct {
        const char* name;
        bool volume;
        const char* base;
        qint64 blocks;
        bool index;
    } cases[] = {
        {"set.vol00+01.par2", true, "set", 1, false},
        {"My Set.part1.vol07+08.par2", true, "My Set.part1", 8, false},
        {"SET.VOL3-16.PAR2", true, "SET", 16, false},
        {"set.Vol127+128.Par2", true, "set", 128, false},
        {"set.par2", false, "set", 0, true},
        {"Set.PAR2", false, "Set", 0, true},
        {"set.vol00+01.par2.damaged", false, "", 0, false},
        {"set.volxx+01.par2", false, "set.volxx+01", 0, true},
        {".par2", false, "", 0, false},
        {"set.rar", false, "", 0, false},
    };
    for (const auto& c : cases) {
        const std::optional<RecoveryVolume> volume = recoveryVolumeOf(c.name);
        EXPECT_EQ(volume.has_value(), c.volume) << c.name;
        if (volume) {
            EXPECT_EQ(volume->base, c.base) << c.name;
            EXPECT_EQ(volume->blocks, c.blocks) << c.name;
        }
        const std::optional<QString> base = indexBaseOf(c.name);
        EXPECT_EQ(base.has_value(), c.index) << c.name;
        if (base) {
            EXPECT_EQ(*base, c.base) << c.name;
        }
    }
    // Bases match without regard to case but must match in full.
    EXPECT_TRUE(sameBase("My Set", "my set"));
    EXPECT_FALSE(sameBase("set", "set2"));
}
