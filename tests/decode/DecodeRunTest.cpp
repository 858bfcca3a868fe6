#include "base/FetchedPost.h"
#include "base/WorkingNames.h"
#include "db/Sql.h"
#include "decode/DecodeRun.h"
#include "decode/TestFiles.h"
#include "decode/UuEncode.h"
#include "decode/YEncode.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

using namespace tolvane;
using namespace tolvane::testing;
using tolvane::testing::SmallDisk;

namespace {

const QString InitMainForm = QStringLiteral("Module: SharedCode (InitMainForm)");

struct Row {
    QString fileName;
    qint64 fileSize;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << '(' << row.fileName.toStdString() << ", " << row.fileSize << ')';
}

// A started program with a data folder and a binary folder, every option off.
struct DecodeBed {
    explicit DecodeBed(const QString& binaryFolder = {})
    {
        p().databases.CreateNewDatabase(p().errors);
        p().databases.open(p().errors, InitMainForm);
        data = p().settings.programFolder() + QStringLiteral("/Data");
        binaries = binaryFolder.isEmpty() ? p().settings.programFolder() + QStringLiteral("/Binaries") : binaryFolder;
        QDir().mkpath(data);
        QDir().mkpath(binaries);
        p().settings.DataFileLoc = data;
        p().settings.BinaryFileLoc = binaries;
        p().settings.BinarySubFolder = QStringLiteral("0");
        p().settings.TraceLog = QStringLiteral("0");
        for (const auto option : {Options::DecodeDelete, Options::Thumbs})
            p().options.setChecked(option, false);
    }

    Program& p() { return *t; }
    DecodeRun& run() { return t->decoder; }

    // A working file as body retrieval leaves it; without header lines no .hdr.
    void post(const QString& uueName, const QByteArray& uue, std::optional<QStringList> header = std::nullopt)
    {
        writeFile(data + u'/' + uueName, uue);
        if (header)
            writeFile(data + u'/' + working::headerNameOf(uueName), header->join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    }

    QList<Row> rows()
    {
        QSqlQuery query = sql::exec(p().databases.BinariesDb(),
                                    QStringLiteral("SELECT FileName, FileSize FROM Binaries ORDER BY FileName"));
        QList<Row> found;
        while (query.next())
            found.append({query.value(0).toString(), query.value(1).toLongLong()});
        return found;
    }

    QString traceLog() { return QString::fromUtf8(readAll(p().settings.programFolder() + QStringLiteral("/Trace.Log"))); }

    TestProgram t;
    QString data;
    QString binaries;
};

const QByteArray Cat = sampleBytes(1000, 1);
const QByteArray Dog = sampleBytes(700, 2);

QByteArray truncated(const QByteArray& bytes, const QByteArray& name)
{
    QByteArray text = "begin 644 " + name + "\r\n";
    for (const QByteArray& line : uuLines(bytes, {"\r\n"}).mid(0, 5))
        text += line;
    return text;
}

}  // namespace

TEST(DecodeRun, DecodesIntoTheBinaryFolderOrTheGroupsSubFolderAndRecordsTheName)
{
    DecodeBed bed;
    bed.post("in12.uue", uuencode(Cat, "cat.jpg", {"\r\n"}), QStringList{"cat.jpg", "alt.pics", "Cat (1/1)"});
    bed.run().decodeWorkingFiles(DecodeMode::OnePost, "in12.uue");
    EXPECT_TRUE(readAll(bed.binaries + "/cat.jpg") == Cat);
    EXPECT_EQ(bed.rows(), (QList<Row>{{"cat.jpg", Cat.size()}}));

    bed.p().settings.BinarySubFolder = QStringLiteral("1");
    bed.post("in13.uue", uuencode(Dog, "dog.jpg", {"\r\n"}), QStringList{"dog.jpg", "alt.pics", "Dog (1/1)"});
    bed.run().decodeWorkingFiles(DecodeMode::OnePost, "in13.uue");
    EXPECT_TRUE(readAll(bed.binaries + "/alt.pics/dog.jpg") == Dog);
    EXPECT_EQ(bed.rows(), (QList<Row>{{"cat.jpg", Cat.size()}, {"dog.jpg", Dog.size()}}));
    EXPECT_EQ(everything(bed.binaries), (QStringList{"alt.pics", "alt.pics/dog.jpg", "cat.jpg"}));
    EXPECT_TRUE(bed.t.prompter.shown.isEmpty());
}

TEST(DecodeRun, TheSecondAttemptUsesTheAnnouncedName)
{
    DecodeBed bed;
    QByteArray noBegin;
    for (const QByteArray& line : uuLines(Cat, {"\r\n"}))
        noBegin += line;
    noBegin += "end\r\n";
    bed.post("in5.uue", noBegin, QStringList{"announced.jpg", "alt.pics", "Announced"});
    bed.post("in6.uue", uuencode(Dog, "..", {"\r\n"}), QStringList{"../../dog.jpg", "alt.pics", "Dog"});
    bed.post("in7.uue", noBegin);              // no .hdr: the name body retrieval gives a nameless post
    bed.post("kept.uue", noBegin, QStringList{"kept.jpg", "alt.pics", "Not a working file of ours"});
    bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(everything(bed.binaries), (QStringList{"announced.jpg", "dog.jpg", "file7.tmp"}));
    EXPECT_TRUE(readAll(bed.binaries + "/announced.jpg") == Cat);
    EXPECT_TRUE(readAll(bed.binaries + "/dog.jpg") == Dog);
    EXPECT_EQ(bed.rows(), (QList<Row>{{"announced.jpg", Cat.size()}, {"dog.jpg", Dog.size()}, {"file7.tmp", Cat.size()}}));
}

TEST(DecodeRun, AFailedDecodeLeavesNoFileNoRowAndAnEmptyNameInTheTrace)
{
    DecodeBed bed;
    bed.p().settings.TraceLog = QStringLiteral("1");
    bed.post("in7.uue", truncated(Cat, "part.jpg"), QStringList{"part.jpg", "alt.pics", "Part (1/3)"});
    bed.post("in8.uue", uuencode(Dog, "dog.jpg", {"\r\n"}), QStringList{"dog.jpg", "alt.dogs", "Dog \"big\" (1/1)"});
    const Outcome outcome = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_FALSE(outcome.done());
    EXPECT_EQ(outcome.counts.filesDecoded, 1);
    EXPECT_EQ(outcome.counts.postsDamaged, 1);
    EXPECT_EQ(everything(bed.binaries), QStringList{"dog.jpg"}) << "no partial output, under either name";
    EXPECT_EQ(bed.rows(), (QList<Row>{{"dog.jpg", Dog.size()}}));
    EXPECT_EQ(bed.traceLog(), "FileName: \tSubject: Part (1/3)\tNewsGroup: alt.pics"
                              "\tNo file: truncated: the encoded data breaks off before its end\r\n"
                              "FileName: dog.jpg\tSubject: Dog \"big\" (1/1)\tNewsGroup: alt.dogs\r\n");
    EXPECT_TRUE(bed.t.prompter.shown.isEmpty());

    bed.p().settings.TraceLog = QStringLiteral("0");
    bed.run().decodeWorkingFiles(DecodeMode::OnePost, "in8.uue");
    EXPECT_EQ(bed.traceLog().count(u'\n'), 2) << "no trace without TraceLog";
}

TEST(DecodeRun, AUueWithoutItsHdrGoesToTheBinaryFolderWithNoGroupOrSubject)
{
    DecodeBed bed;
    bed.p().settings.BinarySubFolder = QStringLiteral("1");
    bed.p().settings.TraceLog = QStringLiteral("1");
    bed.post("in1.uue", uuencode(Cat, "cat.jpg"), QStringList{"cat.jpg", "alt.pics", "Cat"});
    bed.post("in2.uue", uuencode(Dog, "dog.jpg"));
    bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(everything(bed.binaries), (QStringList{"alt.pics", "alt.pics/cat.jpg", "dog.jpg"}))
        << "the group of the file before is not taken";
    EXPECT_EQ(bed.traceLog(), "FileName: cat.jpg\tSubject: Cat\tNewsGroup: alt.pics\r\n"
                              "FileName: dog.jpg\tSubject: \tNewsGroup: \r\n");
}

TEST(DecodeRun, AGroupFromOutsideStaysInsideTheBinaryFolder)
{
    DecodeBed bed;
    bed.p().settings.BinarySubFolder = QStringLiteral("1");
    bed.post("in1.uue", uuencode(Cat, "cat.jpg"), QStringList{"cat.jpg", "../../outside", "Cat"});
    bed.post("in2.uue", uuencode(Dog, "dog.jpg"), QStringList{"dog.jpg", "..", "Dog"});
    bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(everything(bed.binaries), (QStringList{"dog.jpg", "outside", "outside/cat.jpg"}));
    EXPECT_FALSE(QFileInfo::exists(bed.binaries + "/../../outside"));
}

TEST(DecodeRun, DeletesOnlyTheWorkingFilesOfPostsDecodedWholeAndNeverOfOneStillBeingWritten)
{
    DecodeBed bed;
    bed.p().options.setChecked(Options::DecodeDelete, true);
    bed.post("in1.uue", uuencode(Cat, "cat.jpg"), QStringList{"cat.jpg", "alt.pics", "Cat"});
    bed.post("in2.uue", truncated(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog"});  // fails
    writeFile(bed.data + "/in3.hdr", "left.jpg\r\nalt.pics\r\nLeft from a read-mode run\r\n");
    bed.post("in4.uue", uuencode(Dog, "busy.jpg"), QStringList{"busy.jpg", "alt.pics", "Busy (1/2)"});
    writeFile(bed.data + "/in5.hdr", "next.jpg\r\nalt.pics\r\nNext (1/1)\r\n");  // its HEAD is in, its BODY not yet
    writeFile(bed.data + "/notes.txt", "not a working file");
    QStringList asked;
    bed.run().stillBeingWritten = [&](const QString& uuePath) {
        asked << uuePath;
        return uuePath.endsWith("/in4.uue") || uuePath.endsWith("/in5.uue");
    };

    bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());

    EXPECT_EQ(everything(bed.data),
              (QStringList{"in2.hdr", "in2.uue", "in3.hdr", "in4.hdr", "in4.uue", "in5.hdr", "notes.txt"}))
        << "the failed post, the lone header and the post being written stay";
    EXPECT_EQ(everything(bed.binaries), QStringList{"cat.jpg"}) << "the post being written is not decoded";
    EXPECT_TRUE(asked.contains(bed.data + "/in4.uue"));

    bed.run().stillBeingWritten = nullptr;
    bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(everything(bed.data), (QStringList{"in2.hdr", "in2.uue", "in3.hdr", "in5.hdr", "notes.txt"}));
    EXPECT_EQ(everything(bed.binaries), (QStringList{"busy.jpg", "cat.jpg"}));
}

TEST(DecodeRun, ShowsOnlyJpgBmpPcxAndTifPicturesWhenBothSwitchesAreOn)
{
    DecodeBed bed;
    const QStringList names = {"a.GIF", "b.JPG", "c.bmp", "d.jpeg", "e.Tif", "f.pcx", "g.png"};
    for (int i = 0; i < names.size(); ++i)
        bed.post(QStringLiteral("in%1.uue").arg(i + 1), uuencode(sampleBytes(50, i), names[i].toUtf8()));
    QSignalSpy shown(&bed.run(), &DecodeRun::pictureDecoded);
    const auto shownNames = [&] {
        QStringList found;
        for (const QList<QVariant>& call : std::as_const(shown))
            found << QFileInfo(call.at(0).toString()).fileName();
        shown.clear();
        return found;
    };

    bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(shownNames(), QStringList()) << "\"&View Images\" is off";

    bed.p().options.setChecked(Options::Thumbs, true);
    bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(shownNames(), (QStringList{"b.JPG", "c.bmp", "e.Tif", "f.pcx"}));

    bed.run().AutoView = false;
    bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(shownNames(), QStringList()) << "\"&AutoView As Decoded\" is off";
}

TEST(DecodeRun, ShowsItsWorkAndClearsItAfterwards)
{
    DecodeBed bed;
    StatusModel& status = bed.p().status;
    bed.post("in1.uue", uuencode(sampleBytes(3'000'000), "big.bin"), QStringList{"big.bin", "alt.big", "Big"});
    QStringList seen;
    QList<int> gauge;
    QObject::connect(&status, &StatusModel::changed, [&] {
        seen << status.articleStatus() + " | " + status.infoBox();
        gauge << status.gaugeValue();
    });
    status.setGauge(0, 7, 0);  // left by body retrieval

    bed.run().mnuDecodeNow_Click();
    EXPECT_TRUE(seen.contains("Decoding articles.... | "));
    EXPECT_TRUE(gauge.contains(100));
    EXPECT_EQ(status.gaugeMaximum(), 100);
    EXPECT_EQ(status.articleStatus(), "Decoding complete: 1 file decoded.");
    EXPECT_EQ(status.gaugeValue(), 0);

    seen.clear();
    bed.run().decodeWorkingFiles(DecodeMode::OnePost, "in1.uue");
    EXPECT_TRUE(seen.contains("Decoding complete: 1 file decoded. | Decoding..."))
        << "one post's decoding leaves ArticleStatus to its retrieval";
    EXPECT_EQ(status.infoBox(), QString());
    EXPECT_EQ(status.gaugeValue(), 0);

    // A failure shown while the run went on is told by its end.
    bed.p().settings.BinaryFileLoc = bed.binaries + "/missing";
    bed.run().mnuDecodeNow_Click();
    EXPECT_TRUE(status.articleStatus().startsWith("Decoded in part: 0 files decoded, 1 post gave no whole file. "
                                                  "No file from in1.uue (Big): not written (The folder "))
        << status.articleStatus().toStdString();
}

TEST(DecodeRun, ARunTakesInThePostsThatArriveWhileItWaits)
{
    DecodeBed bed;
    bed.p().options.setChecked(Options::DecodeDelete, true);
    bed.post("in1.uue", uuencode(Cat, "cat.jpg"), QStringList{"cat.jpg", "alt.pics", "Cat"});
    bed.post("in2.uue", uuencode(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog"});
    bool nestedRan = false;
    // While the run yields between its files, a retrieval writes a post and asks for it to be decoded.
    QTimer::singleShot(0, [&] {
        bed.post("in3.uue", uuencode(Cat, "late.jpg"), QStringList{"late.jpg", "alt.pics", "Late"});
        EXPECT_TRUE(bed.run().isRunning());
        const Outcome nested = bed.run().decodeWorkingFiles(DecodeMode::OnePost, "in3.uue");
        EXPECT_EQ(nested.end, Outcome::End::Partly) << "a call that did nothing is told as such";
        EXPECT_EQ(nested.reasons, QStringList{"A decoding run is already under way; it takes these files in."});
        EXPECT_EQ(nested.counts, Outcome::Counts{});
        EXPECT_FALSE(QFile::exists(bed.binaries + "/late.jpg")) << "the nested call is left to the running run";
        EXPECT_TRUE(QFile::exists(bed.data + "/in2.uue")) << "and deletes nothing the run still needs";
        nestedRan = true;
    });
    const Outcome outcome = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_TRUE(nestedRan);
    EXPECT_TRUE(outcome.done());
    EXPECT_EQ(outcome.counts.filesDecoded, 3);
    EXPECT_EQ(everything(bed.binaries), (QStringList{"cat.jpg", "dog.jpg", "late.jpg"}));
    EXPECT_EQ(everything(bed.data), QStringList());
    EXPECT_FALSE(bed.run().isRunning());
}

// Without folders in the preferences the program folder's Data and Binaries
// serve, never the current folder.
TEST(DecodeRun, WithoutItsFoldersTheProgramFolderServes)
{
    DecodeBed bed;
    bed.p().options.setChecked(Options::DecodeDelete, true);
    QTemporaryDir elsewhere;
    writeFile(elsewhere.path() + "/in1.uue", uuencode(Cat, "cat.jpg"));
    const QString before = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    bed.p().settings.DataFileLoc.clear();
    bed.p().settings.BinaryFileLoc.clear();
    const QString folder = bed.p().settings.programFolder();
    QDir().mkpath(folder + "/Data");
    writeFile(folder + "/Data/in2.uue", uuencode(Dog, "dog.jpg"));
    bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(everything(elsewhere.path()), QStringList{"in1.uue"});
    EXPECT_TRUE(QFileInfo::exists(folder + "/Binaries/dog.jpg"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Data/in2.uue"));
}

TEST(DecodeRun, AFullDiskIsToldOnceAndKeepsTheWorkingFiles)
{
    const SmallDisk mountPoint("256k");
    if (!mountPoint.unavailable().isEmpty())
        GTEST_SKIP() << mountPoint.unavailable().toStdString();

    DecodeBed bed(mountPoint.path());
    bed.p().options.setChecked(Options::DecodeDelete, true);
    bed.post("in1.uue", uuencode(sampleBytes(2'000'000), "big.bin", {"\r\n"}), QStringList{"big.bin", "alt.big", "Big"});
    bed.post("in2.uue", uuencode(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog"});
    bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());

    EXPECT_EQ(bed.t.prompter.count(Prompter::programTitle()), 1);
    EXPECT_TRUE(bed.t.prompter.lastText().startsWith("Your disk is full."));
    EXPECT_EQ(everything(mountPoint.path()), QStringList()) << "no partial file";
    EXPECT_EQ(bed.rows(), QList<Row>());
    EXPECT_EQ(everything(bed.data), (QStringList{"in1.hdr", "in1.uue", "in2.hdr", "in2.uue"}))
        << "the run was left before it deleted anything";
    EXPECT_NE(bed.p().status.articleStatus(), "Decoding articles....");
}

TEST(DecodeRun, DecodesAYencPostAndNeverTakesADamagedOneForWhole)
{
    DecodeBed bed;
    bed.p().settings.TraceLog = QStringLiteral("1");
    bed.p().options.setChecked(Options::Thumbs, true);
    const QByteArray big = sampleBytes(30000, 4);
    const QList<QByteArray> parts = yencParts(big, "big.jpg", 10000);
    bed.post("in1.uue", parts[2] + parts[0] + parts[1], QStringList{"big.jpg", "alt.pics", "Big (1/3)"});
    // The second of its three parts never came.
    bed.post("in2.uue", "-- \r\n" + yencParts(Cat, "cat.jpg", 400)[0] + yencParts(Cat, "cat.jpg", 400)[2],
             QStringList{"cat.jpg", "alt.pics", "Cat (1/3)"});
    // Uuencoded, with a =ybegin line only after its begin line.
    bed.post("in3.uue", uuencode(Dog, "dog.jpg", {"\r\n"}) + yencSingle(Cat, "not-this.jpg"),
             QStringList{"dog.jpg", "alt.pics", "Dog"});
    QSignalSpy shown(&bed.run(), &DecodeRun::pictureDecoded);
    QStringList statuses;
    QObject::connect(&bed.p().status, &StatusModel::changed, [&] { statuses << bed.p().status.articleStatus(); });

    EXPECT_FALSE(bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString()).done())
        << "a run with a damaged post is no success";

    EXPECT_EQ(everything(bed.binaries), (QStringList{"big.jpg", "cat.jpg.damaged", "dog.jpg"}));
    EXPECT_TRUE(readAll(bed.binaries + "/big.jpg") == big);
    EXPECT_TRUE(readAll(bed.binaries + "/dog.jpg") == Dog);
    EXPECT_EQ(bed.rows(), (QList<Row>{{"big.jpg", big.size()}, {"dog.jpg", Dog.size()}}));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].at(0).toString(), bed.binaries + "/big.jpg");
    EXPECT_EQ(shown[1].at(0).toString(), bed.binaries + "/dog.jpg");
    const QString damaged = "Damaged yEnc post: cat.jpg (part 2 of 3 is missing); what came is kept as cat.jpg.damaged.";
    EXPECT_TRUE(statuses.contains(damaged)) << statuses.join(" | ").toStdString();
    EXPECT_EQ(bed.traceLog(), "FileName: big.jpg\tSubject: Big (1/3)\tNewsGroup: alt.pics\r\n"
                              "FileName: cat.jpg.damaged\tSubject: Cat (1/3)\tNewsGroup: alt.pics"
                              "\tDamaged: part 2 of 3 is missing\r\n"
                              "FileName: dog.jpg\tSubject: Dog\tNewsGroup: alt.pics\r\n");
    EXPECT_EQ(everything(bed.data), (QStringList{"in1.hdr", "in1.uue", "in2.hdr", "in2.uue", "in3.hdr", "in3.uue"}))
        << "the working files stay, as those of a failed uudecode do";

    // A damaged post of which no byte could be placed leaves no file; its working files stay, deletion on or not.
    bed.p().options.setChecked(Options::DecodeDelete, true);
    QByteArray outside = yencSingle(Dog, "far.jpg");
    outside.replace("=ybegin line=128 size=", "=ybegin part=2 total=1 line=128 size=");
    bed.post("in4.uue", outside, QStringList{"far.jpg", "alt.pics", "Far"});
    EXPECT_FALSE(bed.run().decodeWorkingFiles(DecodeMode::OnePost, "in4.uue").done());
    EXPECT_EQ(bed.p().status.articleStatus(),
              "Damaged yEnc post: far.jpg (part 2 is numbered above the total of 1); nothing was kept.");
    EXPECT_FALSE(QFileInfo::exists(bed.binaries + "/far.jpg"));
    EXPECT_FALSE(QFileInfo::exists(bed.binaries + "/far.jpg.damaged"));
    EXPECT_EQ(bed.rows().size(), 2);
    EXPECT_TRUE(everything(bed.data).contains("in4.uue"));
    EXPECT_TRUE(everything(bed.data).contains("in4.hdr"));
}

// A working file whose data gave no whole file is told once: decoding it
// again unchanged (a batch's decode step after the body step decoded it)
// keeps it and gives the same reason, without counting it twice; once it
// changes it is decoded again.
TEST(DecodeRun, AWorkingFileFoundDamagedIsToldOnceUntilItChanges)
{
    DecodeBed bed;
    bed.post("in1.uue", yencParts(Cat, "cat.jpg", 400)[0], QStringList{"cat.jpg", "alt.pics", "Cat (1/3)"});
    bed.post("in2.uue", "only text\r\n", QStringList{"note.txt", "alt.pics", "Note"});
    QSignalSpy told(&bed.run(), &DecodeRun::decodeFailed);

    const Outcome first = bed.run().decodeWorkingFiles(DecodeMode::OnePost, "in1.uue");
    EXPECT_EQ(first.counts.postsDamaged, 1);
    const Outcome full = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(full.end, Outcome::End::Partly);
    EXPECT_EQ(full.counts.postsDamaged, 1) << "in2.uue only: in1.uue was told already";
    EXPECT_EQ(told.size(), 2);
    EXPECT_TRUE(full.reasons.contains(first.reasons.first())) << full.reasons.join(" | ").toStdString();

    const Outcome again = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(again.counts.postsDamaged, 0);
    EXPECT_EQ(again.reasons.size(), 2);
    EXPECT_EQ(told.size(), 2);

    // The post's file came whole meanwhile: it is decoded as it is now.
    bed.post("in1.uue", yencSingle(Cat, "cat.jpg"), QStringList{"cat.jpg", "alt.pics", "Cat (1/3)"});
    QFile changedFile(bed.data + "/in1.uue");
    ASSERT_TRUE(changedFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(changedFile.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    changedFile.close();
    const Outcome changed = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
    EXPECT_EQ(changed.counts.filesDecoded, 1);
    EXPECT_TRUE(readAll(bed.binaries + "/cat.jpg") == Cat);
}

namespace {

QByteArray mimeBase64(const QByteArray& bytes, const QByteArray& name)
{
    QByteArray text = "This is a multi-part message in MIME format.\r\n\r\n------=_NextPart_000\r\n"
                      "Content-Type: image/jpeg; name=\"" + name + "\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray encoded = bytes.toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        text += encoded.mid(at, 76) + "\r\n";
    return text + "------=_NextPart_000--\r\n";
}

// The second of three parts of a uuencoded post: data lines only.
QByteArray middlePart(const QByteArray& bytes)
{
    return joined(uuLines(bytes, {"\r\n"}).mid(10, 10));
}

}  // namespace

// A post that gives no file is told with its true reason, in the status, the
// signal and Trace.Log, and its working files stay although deletion is on;
// the post decoded whole beside it loses its working files.
TEST(DecodeRun, APostThatGivesNoFileIsToldWithItsReasonAndKeepsItsWorkingFiles)
{
    const QByteArray big = sampleBytes(2000, 3);
    struct Case {
        const char* what;
        QByteArray uue;
        QString uueName;
        QString reason;
    };
    const QList<Case> cases = {
        {"a MIME base64 attachment", mimeBase64(Cat, "cat.jpg"), "in3.uue",
         "no begin line and no uuencoded or yEnc data"},
        {"text only", "Does anyone have the rest of this?\r\n\r\n-- \r\nJo\r\n", "in3.uue",
         "no begin line and no uuencoded or yEnc data"},
        {"an empty body", "", "in3.uue", "no begin line and no uuencoded or yEnc data"},
        {"the middle part alone", middlePart(big), "in3.uue",
         "no begin line, and the encoded data breaks off before its end"},
        {"a begin line and nothing after it", "begin 644 cat.jpg\r\nend\r\n", "in3.uue",
         "a begin line but no encoded data"},
        {"its last part missing", truncated(Cat, "cat.jpg"), "in3.uue",
         "truncated: the encoded data breaks off before its end"},
        {"a name no file can have, in a file body retrieval did not name", uuencode(Cat, ".."), "saved.uue",
         "the begin line names no usable file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeBed bed;
        bed.p().options.setChecked(Options::DecodeDelete, true);
        bed.p().settings.TraceLog = QStringLiteral("1");
        bed.post("in1.uue", uuencode(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog (1/1)"});
        bed.post(c.uueName, c.uue, QStringList{"cat.jpg", "alt.pics", "Cat (1/1)"});
        QSignalSpy failed(&bed.run(), &DecodeRun::decodeFailed);

        const Outcome outcome = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());

        EXPECT_EQ(outcome.counts.filesDecoded, 1);
        EXPECT_EQ(outcome.counts.postsDamaged, 1);
        EXPECT_FALSE(outcome.done());
        const QString why = QStringLiteral("No file from %1 (Cat (1/1)): %2; its working files are kept.").arg(c.uueName, c.reason);
        EXPECT_EQ(bed.p().status.articleStatus(), "Decoded in part: 1 file decoded, 1 post gave no whole file. " + why);
        EXPECT_EQ(outcome.reasons, QStringList{why});
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed[0].at(0).toString(), why);
        EXPECT_EQ(bed.traceLog(), "FileName: dog.jpg\tSubject: Dog (1/1)\tNewsGroup: alt.pics\r\n"
                                  "FileName: \tSubject: Cat (1/1)\tNewsGroup: alt.pics\tNo file: " + c.reason + "\r\n");
        EXPECT_EQ(everything(bed.data), (QStringList{working::headerNameOf(c.uueName), c.uueName}));
        EXPECT_EQ(everything(bed.binaries), QStringList{"dog.jpg"});
    }
}

// A decoded file that cannot be written keeps its working files, with deletion on.
TEST(DecodeRun, AFileThatCannotBeWrittenKeepsItsWorkingFiles)
{
    DecodeBed bed;
    bed.p().options.setChecked(Options::DecodeDelete, true);
    bed.p().settings.TraceLog = QStringLiteral("1");
    bed.p().settings.BinarySubFolder = QStringLiteral("1");
    writeFile(bed.binaries + "/alt.pics", "a file where the group's folder goes");
    bed.post("in1.uue", uuencode(Cat, "cat.jpg"), QStringList{"cat.jpg", "alt.pics", "Cat"});
    bed.post("in2.uue", yencSingle(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog"});
    bed.post("in3.uue", uuencode(Dog, "fine.jpg"), QStringList{"fine.jpg", "alt.dogs", "Fine"});

    const Outcome outcome = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());

    EXPECT_EQ(outcome.counts.filesDecoded, 1);
    EXPECT_EQ(outcome.counts.postsDamaged, 2);
    EXPECT_EQ(everything(bed.data), (QStringList{"in1.hdr", "in1.uue", "in2.hdr", "in2.uue"}));
    EXPECT_EQ(everything(bed.binaries), (QStringList{"alt.dogs", "alt.dogs/fine.jpg", "alt.pics"}));
    const QString reason = "not written (The folder " + bed.binaries + "/alt.pics cannot be used: Not a directory)";
    EXPECT_TRUE(bed.traceLog().contains("FileName: \tSubject: Cat\tNewsGroup: alt.pics\tNo file: " + reason + "\r\n"))
        << bed.traceLog().toStdString();
    EXPECT_TRUE(bed.traceLog().contains("FileName: \tSubject: Dog\tNewsGroup: alt.pics\tNo file: " + reason + "\r\n"));
}

TEST(DecodeRun, AReadOnlyBinaryFolderKeepsTheWorkingFiles)
{
    const SmallDisk mountPoint("1m");
    if (!mountPoint.unavailable().isEmpty())
        GTEST_SKIP() << mountPoint.unavailable().toStdString();
    DecodeBed bed(mountPoint.path());
    if (QProcess::execute("mount", {"-o", "remount,ro", mountPoint.path()}) != 0)
        GTEST_SKIP() << "the small disk cannot be made read-only";
    bed.p().options.setChecked(Options::DecodeDelete, true);
    bed.post("in1.uue", uuencode(Cat, "cat.jpg"), QStringList{"cat.jpg", "alt.pics", "Cat"});
    bed.post("in2.uue", yencSingle(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog"});

    const Outcome outcome = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());

    EXPECT_EQ(outcome.counts.filesDecoded, 0);
    EXPECT_EQ(outcome.counts.postsDamaged, 2);
    EXPECT_EQ(everything(bed.data), (QStringList{"in1.hdr", "in1.uue", "in2.hdr", "in2.uue"}));
    EXPECT_EQ(bed.rows(), QList<Row>());
    EXPECT_TRUE(bed.p().status.articleStatus().startsWith(
        "Decoded in part: 0 files decoded, 2 posts gave no whole file. No file from in1.uue (Cat): not written ("))
        << bed.p().status.articleStatus().toStdString();
    EXPECT_TRUE(bed.p().status.articleStatus().contains("Read-only file system"));
}

// A name already taken by a file of other bytes, or by anything but a file,
// keeps what holds it: the decoded file takes the first free "name (N).ext",
// the row and the trace name it, the status says so. A file holding the
// same bytes is this post's file from an earlier decode and stays as it is.
TEST(DecodeRun, ATakenNameKeepsWhatHoldsItAndTheFileTakesAFreeName)
{
    const QByteArray Folder = "<folder>";
    struct Case {
        const char* what;
        QList<std::pair<QString, QByteArray>> before;  // what the binary folder holds
        QByteArray uue;
        QString wanted;
        QString used;  // the same as wanted when there was no clash
    };
    const QList<Case> cases = {
        {"another post's file", {{"cat.jpg", Dog}}, uuencode(Cat, "cat.jpg"), "cat.jpg", "cat (2).jpg"},
        {"the user's own file", {{"cat.jpg", "my notes"}}, uuencode(Cat, "cat.jpg"), "cat.jpg", "cat (2).jpg"},
        {"a folder", {{"cat.jpg", Folder}}, uuencode(Cat, "cat.jpg"), "cat.jpg", "cat (2).jpg"},
        {"the numbered name too", {{"cat.jpg", Dog}, {"cat (2).jpg", "x"}}, uuencode(Cat, "cat.jpg"), "cat.jpg",
         "cat (3).jpg"},
        {"a name without extension", {{"README", Dog}}, uuencode(Cat, "README"), "README", "README (2)"},
        {"a yEnc post's name", {{"cat.jpg", Dog}}, yencSingle(Cat, "cat.jpg"), "cat.jpg", "cat (2).jpg"},
        {"this post's own file", {{"cat.jpg", Cat}}, uuencode(Cat, "cat.jpg"), "cat.jpg", "cat.jpg"},
        {"this post's own file under its free name", {{"cat.jpg", Dog}, {"cat (2).jpg", Cat}},
         uuencode(Cat, "cat.jpg"), "cat.jpg", "cat (2).jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeBed bed;
        bed.p().settings.TraceLog = QStringLiteral("1");
        QStringList files;
        for (const auto& [name, bytes] : c.before) {
            if (bytes == Folder)
                QDir(bed.binaries).mkdir(name);
            else
                writeFile(bed.binaries + u'/' + name, bytes);
            files << name;
        }
        bed.post("in1.uue", c.uue, QStringList{c.wanted, "alt.pics", "Cat"});

        EXPECT_TRUE(bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString()).done()) << "a free name is no failure";

        for (const auto& [name, bytes] : c.before) {
            if (bytes != Folder) {
                EXPECT_TRUE(readAll(bed.binaries + u'/' + name) == bytes) << name.toStdString() << " is kept as it was";
            }
        }
        EXPECT_TRUE(readAll(bed.binaries + u'/' + c.used) == Cat);
        if (!files.contains(c.used))
            files << c.used;
        files.sort();
        EXPECT_EQ(everything(bed.binaries), files);
        EXPECT_EQ(bed.rows(), (QList<Row>{{c.used, Cat.size()}}));
        const bool clash = c.used != c.wanted;
        EXPECT_EQ(bed.traceLog(), "FileName: " + c.used + "\tSubject: Cat\tNewsGroup: alt.pics"
                                      + (clash ? "\tName taken: " + c.wanted + " holds another file" : QString())
                                      + "\r\n");
        EXPECT_EQ(bed.p().status.articleStatus(),
                  "Decoding complete: 1 file decoded."
                      + (clash ? " " + c.wanted + " holds another file: the file of in1.uue (Cat) is saved as " + c.used
                                     + "."
                               : QString()));
    }
}

TEST(DecodeRun, TheSamePostDecodedAgainKeepsItsOneFileAndAddsNoRow)
{
    DecodeBed bed;
    bed.post("in1.uue", uuencode(Cat, "cat.jpg"), QStringList{"cat.jpg", "alt.pics", "Cat"});
    bed.post("in2.uue", yencSingle(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog"});
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString()).done());
        EXPECT_EQ(everything(bed.binaries), (QStringList{"cat.jpg", "dog.jpg"}));
        EXPECT_EQ(bed.rows(), (QList<Row>{{"cat.jpg", Cat.size()}, {"dog.jpg", Dog.size()}}));
        EXPECT_EQ(bed.p().status.articleStatus(), "Decoding complete: 2 files decoded.");
    }
    EXPECT_TRUE(readAll(bed.binaries + "/cat.jpg") == Cat);
    EXPECT_TRUE(readAll(bed.binaries + "/dog.jpg") == Dog);
    EXPECT_TRUE(bed.t.prompter.shown.isEmpty());
    EXPECT_FALSE(QFile::exists(bed.p().errors.logPath())) << "the repeated name is no error";
}

// What a full run tells: how it ended, what it decoded and what not, and the
// status text made from that.
TEST(DecodeRun, AFullRunTellsItsOutcome)
{
    struct Case {
        const char* what;
        std::optional<QString> diskSize;  // the binary folder on a small disk of this size
        std::function<void(DecodeBed&)> arrange;
        Outcome::End end;
        qint64 decoded;
        qint64 damaged;
        QString status;  // the whole text, or its start when it ends with "…"
    };
    const QList<Case> cases = {
        {"all whole", std::nullopt,
         [](DecodeBed& bed) {
             bed.post("in1.uue", uuencode(Cat, "cat.jpg"), QStringList{"cat.jpg", "alt.pics", "Cat"});
             bed.post("in2.uue", yencSingle(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog"});
         },
         Outcome::End::Done, 2, 0, "Decoding complete: 2 files decoded."},
        {"a damaged yEnc post", std::nullopt,
         [](DecodeBed& bed) {
             bed.post("in1.uue", uuencode(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog"});
             bed.post("in2.uue", yencParts(Cat, "cat.jpg", 400)[0] + yencParts(Cat, "cat.jpg", 400)[2],
                      QStringList{"cat.jpg", "alt.pics", "Cat (1/3)"});
         },
         Outcome::End::Partly, 1, 1,
         "Decoded in part: 1 file decoded, 1 post gave no whole file. Damaged yEnc post: cat.jpg (part 2 of 3 is "
         "missing); what came is kept as cat.jpg.damaged."},
        {"a decoded file that cannot be written", std::nullopt,
         [](DecodeBed& bed) {
             bed.p().settings.BinarySubFolder = QStringLiteral("1");
             writeFile(bed.binaries + "/alt.pics", "a file where the group's folder goes");
             bed.post("in1.uue", uuencode(Cat, "cat.jpg"), QStringList{"cat.jpg", "alt.pics", "Cat"});
         },
         Outcome::End::Partly, 0, 1,
         "Decoded in part: 0 files decoded, 1 post gave no whole file. No file from in1.uue (Cat): not written (The "
         "folder …"},
        {"a full disk", QStringLiteral("256k"),
         [](DecodeBed& bed) {
             bed.post("in1.uue", uuencode(sampleBytes(2'000'000), "big.bin", {"\r\n"}),
                      QStringList{"big.bin", "alt.big", "Big"});
             bed.post("in2.uue", uuencode(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog"});
         },
         Outcome::End::Failed, 0, 1,
         "Decoding stopped by a failure: 0 files decoded, 1 post gave no whole file. No file from in1.uue (Big): not "
         "written (…"},
        {"nothing to decode", std::nullopt,
         [](DecodeBed& bed) { writeFile(bed.data + "/in1.hdr", "cat.jpg\r\nalt.pics\r\nIts body never came\r\n"); },
         Outcome::End::Done, 0, 0, "Nothing to decode: the data folder holds no finished working files."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<SmallDisk> disk;
        if (c.diskSize) {
            disk.emplace(*c.diskSize);
            if (!disk->unavailable().isEmpty()) {
                std::cout << "skipped: " << c.what << ": " << disk->unavailable().toStdString() << '\n';
                continue;
            }
        }
        DecodeBed bed(disk ? disk->path() : QString());
        c.arrange(bed);

        const Outcome outcome = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());

        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.counts.filesDecoded, c.decoded);
        EXPECT_EQ(outcome.counts.postsDamaged, c.damaged);
        EXPECT_EQ(outcome.reasons.isEmpty(), c.end == Outcome::End::Done) << outcome.reasons.join(" | ").toStdString();
        const QString status = bed.p().status.articleStatus();
        if (c.status.endsWith(u'…')) {
            EXPECT_TRUE(status.startsWith(c.status.chopped(1))) << status.toStdString();
        } else {
            EXPECT_EQ(status, c.status);
        }
        EXPECT_EQ(status, DecodeRun::statusText(outcome)) << "the status is made from the outcome";
    }
}

namespace {

FetchedPost inMemory(int seq, const QByteArray& data, const QString& name, const QString& subject)
{
    FetchedPost post;
    post.seq = seq;
    post.announcedName = name;
    post.group = QStringLiteral("alt.pics");
    post.subject = subject;
    post.data = data;
    return post;
}

// Decoded as body retrieval hands it over: the first half off the window's thread.
Outcome decodeAndRecord(DecodeBed& bed, const FetchedPost& post)
{
    const DecodePlaces places = bed.run().places();
    DecodedPost decoded;
    std::thread([&] { decoded = DecodeRun::decodeFetched(post, places); }).join();
    return bed.run().recordDecoded(post, decoded);
}

}  // namespace

// A post decoded whole from memory is recorded once and never leaves a working file.
TEST(DecodeRun, AFetchedPostDecodesFromMemoryAndIsRecordedOnce)
{
    const QByteArray big = sampleBytes(30000, 4);
    const QList<QByteArray> parts = yencParts(big, "big.jpg", 10000);
    struct Case {
        const char* what;
        QByteArray data;
        QString name;
        QByteArray bytes;
    } const cases[] = {
        {"yEnc, its parts out of order", parts[1] + "-- \r\n" + parts[0] + parts[2], "big.jpg", big},
        {"uuencoded", uuencode(Cat, "cat.jpg", {"\r\n"}), "cat.jpg", Cat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeBed bed;
        bed.p().settings.TraceLog = QStringLiteral("1");
        bed.p().settings.BinarySubFolder = QStringLiteral("1");
        bed.p().options.setChecked(Options::Thumbs, true);
        bed.p().options.setChecked(Options::DecodeDelete, true);
        QSignalSpy shown(&bed.run(), &DecodeRun::pictureDecoded);

        const Outcome outcome = decodeAndRecord(bed, inMemory(7, c.data, c.name, "Pic (1/3)"));

        EXPECT_TRUE(outcome.done()) << outcome.reasons.join(' ').toStdString();
        EXPECT_EQ(outcome.counts.filesDecoded, 1);
        EXPECT_EQ(outcome.counts.postsDamaged, 0);
        EXPECT_EQ(everything(bed.binaries), (QStringList{"alt.pics", "alt.pics/" + c.name}));
        EXPECT_TRUE(readAll(bed.binaries + "/alt.pics/" + c.name) == c.bytes);
        EXPECT_EQ(bed.rows(), (QList<Row>{{c.name, c.bytes.size()}}));
        EXPECT_EQ(bed.traceLog(), "FileName: " + c.name + "\tSubject: Pic (1/3)\tNewsGroup: alt.pics\r\n");
        EXPECT_EQ(shown.size(), 1);
        EXPECT_EQ(everything(bed.data), QStringList()) << "no working file is ever written";
    }
}

// A fetched post that was written to its working file decodes from it; the
// file goes only under "Delete Coded Files After Decoding".
TEST(DecodeRun, AFetchedPostInItsWorkingFileIsDeletedOnlyWhenAsked)
{
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "deleting" : "keeping");
        DecodeBed bed;
        bed.p().options.setChecked(Options::DecodeDelete, deleting);
        bed.post("in3.uue", uuencode(Dog, "dog.jpg"), QStringList{"dog.jpg", "alt.pics", "Dog"});
        FetchedPost post = inMemory(3, {}, "dog.jpg", "Dog");
        post.workingFile = "in3.uue";

        EXPECT_EQ(decodeAndRecord(bed, post).counts.filesDecoded, 1);

        EXPECT_TRUE(readAll(bed.binaries + "/dog.jpg") == Dog);
        EXPECT_EQ(everything(bed.data), deleting ? QStringList() : (QStringList{"in3.hdr", "in3.uue"}));
    }
}

// A post from memory that gives no whole file is kept in its working files,
// told once, and not told again by a run that finds them.
TEST(DecodeRun, ADamagedPostFromMemoryLeavesItsWorkingFilesAndNoWholeFile)
{
    const QList<QByteArray> catParts = yencParts(Cat, "cat.jpg", 400);
    struct Case {
        const char* what;
        QByteArray data;
        QString told;
        QStringList binaries;
    } const cases[] = {
        {"yEnc, a part missing", catParts[0] + catParts[2],
         "Damaged yEnc post: cat.jpg (part 2 of 3 is missing); what came is kept as cat.jpg.damaged.",
         {"cat.jpg.damaged"}},
        {"uuencoded, cut short", truncated(Cat, "cat.jpg"),
         "No file from in5.uue (Cat (1/3)): truncated: the encoded data breaks off before its end; its working files "
         "are kept.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeBed bed;
        bed.p().options.setChecked(Options::DecodeDelete, true);
        QSignalSpy failed(&bed.run(), &DecodeRun::decodeFailed);
        const FetchedPost post = inMemory(5, c.data, "cat.jpg", "Cat (1/3)");

        const Outcome outcome = decodeAndRecord(bed, post);

        EXPECT_EQ(outcome.counts.filesDecoded, 0);
        EXPECT_EQ(outcome.counts.postsDamaged, 1);
        EXPECT_EQ(outcome.reasons, QStringList{c.told});
        EXPECT_EQ(everything(bed.binaries), c.binaries);
        EXPECT_EQ(bed.rows(), QList<Row>());
        EXPECT_EQ(everything(bed.data), (QStringList{"in5.hdr", "in5.uue"}));
        EXPECT_TRUE(readAll(bed.data + "/in5.uue") == c.data);
        EXPECT_EQ(readAll(bed.data + "/in5.hdr"), "cat.jpg\r\nalt.pics\r\nCat (1/3)\r\n");
        ASSERT_EQ(failed.size(), 1);

        const Outcome run = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
        EXPECT_EQ(run.counts.postsDamaged, 0) << "judged already";
        EXPECT_EQ(run.reasons, QStringList{c.told});
        EXPECT_EQ(failed.size(), 1) << "told once";
    }
}

// A full disk: the post's working files are kept when the data folder has
// room for them, and the outcome says so when it has none.
TEST(DecodeRun, AFullDiskFromMemoryKeepsTheWorkingFilesOnlyIfTheyCanBeWritten)
{
    const SmallDisk disk("256k");
    if (!disk.unavailable().isEmpty())
        GTEST_SKIP() << disk.unavailable().toStdString();
    const QByteArray data = uuencode(sampleBytes(200'000), "big.bin", {"\r\n"});
    for (const bool dataOnTheDisk : {false, true}) {
        SCOPED_TRACE(dataOnTheDisk ? "data folder full too" : "data folder with room");
        const QString binaries = disk.path() + "/Binaries";
        QDir().mkpath(binaries);
        DecodeBed bed(binaries);
        if (dataOnTheDisk) {
            bed.data = disk.path() + "/Data";
            QDir().mkpath(bed.data);
            bed.p().settings.DataFileLoc = bed.data;
        }
        writeFile(disk.path() + "/filler", sampleBytes(100'000));

        const Outcome outcome = decodeAndRecord(bed, inMemory(1, data, "big.bin", "Big"));

        EXPECT_EQ(outcome.end, Outcome::End::Failed);
        EXPECT_EQ(outcome.counts.postsDamaged, 1);
        EXPECT_EQ(bed.t.prompter.count(Prompter::programTitle()), 1);
        EXPECT_EQ(everything(binaries), QStringList()) << "no partial file";
        EXPECT_EQ(bed.rows(), QList<Row>());
        const QString told = outcome.reasons.join(' ');
        if (dataOnTheDisk) {
            EXPECT_EQ(everything(bed.data), QStringList()) << "nothing half-written";
            EXPECT_TRUE(told.contains("its working files could not be written")) << told.toStdString();
        } else {
            EXPECT_EQ(everything(bed.data), (QStringList{"in1.hdr", "in1.uue"}));
            EXPECT_TRUE(readAll(bed.data + "/in1.uue") == data);
            EXPECT_TRUE(told.contains("its working files are kept")) << told.toStdString();
        }
        QDir(disk.path()).removeRecursively();
        QDir().mkpath(disk.path());
    }
}

// Posts decoded on many threads at once each give their file once; a name
// taken by another file is told to the one post that met it.
TEST(DecodeRun, PostsDecodedOnManyThreadsAtOnceGiveEachFileOnce)
{
    DecodeBed bed;
    writeFile(bed.binaries + "/pic0.jpg", "another file");
    constexpr int Posts = 8;
    std::vector<FetchedPost> posts;
    for (int i = 0; i < Posts; ++i) {
        const QByteArray name = "pic" + QByteArray::number(i) + ".jpg";
        const QByteArray bytes = sampleBytes(300'000 + i, unsigned(i + 10));
        const QByteArray data = i % 2 ? uuencode(bytes, name, {"\r\n"}) : joined(yencParts(bytes, name, 100'000));
        posts.push_back(inMemory(i + 1, data, QString::fromLatin1(name), QStringLiteral("Pic %1").arg(i)));
    }
    const DecodePlaces places = bed.run().places();
    std::vector<DecodedPost> decoded(Posts);
    std::vector<std::thread> threads;
    for (int i = 0; i < Posts; ++i)
        threads.emplace_back([&, i] { decoded[size_t(i)] = DecodeRun::decodeFetched(posts[size_t(i)], places); });
    for (std::thread& thread : threads)
        thread.join();

    Outcome outcome;
    for (int i = 0; i < Posts; ++i)
        outcome.take(bed.run().recordDecoded(posts[size_t(i)], decoded[size_t(i)]));

    EXPECT_EQ(outcome.counts.filesDecoded, Posts);
    EXPECT_EQ(decoded[0].nameTaken, "pic0.jpg");
    QStringList expected{"pic0 (2).jpg", "pic0.jpg"};
    for (int i = 1; i < Posts; ++i) {
        EXPECT_EQ(decoded[size_t(i)].nameTaken, QString()) << i;
        expected << QStringLiteral("pic%1.jpg").arg(i);
    }
    EXPECT_EQ(everything(bed.binaries), expected);
    EXPECT_TRUE(readAll(bed.binaries + "/pic0 (2).jpg") == sampleBytes(300'000, 10));
    for (int i = 1; i < Posts; ++i)
        EXPECT_TRUE(readAll(bed.binaries + QStringLiteral("/pic%1.jpg").arg(i)) == sampleBytes(300'000 + i, unsigned(i + 10)))
            << i;
    EXPECT_EQ(bed.rows().size(), Posts);
    EXPECT_EQ(everything(bed.data), QStringList());
}

namespace {

const QByteArray MultipartFields = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"=_b\"\r\n";

// A MIME part in base64 under `name`.
QByteArray base64Part(const QByteArray& bytes, const QByteArray& name)
{
    QByteArray part = "--=_b\r\nContent-Type: application/octet-stream; name=\"" + name
                      + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray coded = bytes.toBase64();
    for (qsizetype at = 0; at < coded.size(); at += 76)
        part += coded.mid(at, 76) + "\r\n";
    return part;
}

// A text part, a picture in base64 and a note in quoted-printable.
const QByteArray TwoAttachments = "--=_b\r\nContent-Type: text/plain\r\n\r\nTwo files.\r\n" + base64Part(Cat, "cat.jpg")
                                  + "--=_b\r\nContent-Disposition: attachment; filename=note.txt\r\n"
                                    "Content-Transfer-Encoding: quoted-printable\r\n\r\nsee =\r\nyou=21\r\n--=_b--\r\n";

}  // namespace

// A MIME post gives each of its attachments, whether its fields came in its
// header file, with the post from memory, or at the top of its body.
TEST(DecodeRun, AMimePostGivesEachAttachment)
{
    struct Case {
        const char* what;
        bool fromMemory;
        QByteArray hdrFields;  // after the three lines of the .hdr
        QByteArray data;
    } const cases[] = {
        {"its working file", false, MultipartFields, TwoAttachments},
        {"from memory", true, MultipartFields, TwoAttachments},
        {"an older .hdr, the fields in its body", false, {}, MultipartFields + "\r\n" + TwoAttachments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeBed bed;
        bed.p().options.setChecked(Options::DecodeDelete, true);
        Outcome outcome;
        if (c.fromMemory) {
            FetchedPost post = inMemory(4, c.data, "Two files", "Two files (1/1)");
            post.mimeFields = c.hdrFields;
            outcome = decodeAndRecord(bed, post);
        } else {
            writeFile(bed.data + "/in4.uue", c.data);
            writeFile(bed.data + "/in4.hdr", "Two files\r\nalt.pics\r\nTwo files (1/1)\r\n" + c.hdrFields);
            outcome = bed.run().decodeWorkingFiles(DecodeMode::FullRun, QString());
        }
        EXPECT_TRUE(outcome.done()) << outcome.reasons.join(' ').toStdString();
        EXPECT_EQ(outcome.counts.filesDecoded, 2);
        EXPECT_EQ(outcome.counts.postsDamaged, 0);
        EXPECT_EQ(bed.rows(), (QList<Row>{{"cat.jpg", Cat.size()}, {"note.txt", 8}}));
        EXPECT_TRUE(readAll(bed.binaries + "/cat.jpg") == Cat);
        EXPECT_EQ(readAll(bed.binaries + "/note.txt"), "see you!");
        EXPECT_EQ(everything(bed.data), QStringList()) << "decoded whole: its working files go";
        if (c.fromMemory) {
            FetchedPost again = inMemory(5, c.data, "Two files", "Two files (1/1)");
            again.mimeFields = c.hdrFields;
            EXPECT_EQ(decodeAndRecord(bed, again).counts.filesDecoded, 2);
            EXPECT_EQ(everything(bed.binaries), (QStringList{"cat.jpg", "note.txt"})) << "the same files, once";
            EXPECT_EQ(bed.rows().size(), 2);
        }
    }
}

// A MIME post with a damaged attachment records its whole ones and keeps its
// working files; one without attachment gives no file and says why.
TEST(DecodeRun, AMimePostThatIsNotWholeIsToldAndKeepsItsWorkingFiles)
{
    struct Case {
        const char* what;
        QByteArray data;
        qint64 decoded;
        QString told;
        QStringList binaries;
    } const cases[] = {
        {"its closing boundary never came", base64Part(Cat, "cat.jpg") + base64Part(Dog, "dog.jpg"), 1,
         "Damaged MIME post: dog.jpg (it breaks off: its closing boundary never came); what came is kept as "
         "dog.jpg.damaged.",
         {"cat.jpg", "dog.jpg.damaged"}},
        {"text only", "--=_b\r\nContent-Type: text/plain\r\n\r\nNo files.\r\n--=_b--\r\n", 0,
         "No file from in6.uue (Notes (1/1)): a MIME message without an attachment (text only); its working files "
         "are kept.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeBed bed;
        bed.p().options.setChecked(Options::DecodeDelete, true);
        writeFile(bed.data + "/in6.uue", c.data);
        writeFile(bed.data + "/in6.hdr", "Notes\r\nalt.pics\r\nNotes (1/1)\r\n" + MultipartFields);

        const Outcome outcome = bed.run().decodeWorkingFiles(DecodeMode::OnePost, "in6.uue");

        EXPECT_FALSE(outcome.done());
        EXPECT_EQ(outcome.counts.filesDecoded, c.decoded);
        EXPECT_EQ(outcome.counts.postsDamaged, 1);
        EXPECT_EQ(outcome.reasons, QStringList{c.told});
        EXPECT_EQ(everything(bed.binaries), c.binaries);
        EXPECT_EQ(bed.rows().size(), c.decoded);
        EXPECT_EQ(everything(bed.data), (QStringList{"in6.hdr", "in6.uue"}));
    }
}
