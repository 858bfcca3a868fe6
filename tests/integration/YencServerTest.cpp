// yEnc posts from the real INN2 news server that ./test starts on
// 127.0.0.1:11919: their headers judged by multi-part sensing and the
// clean-up, their bodies fetched into one working file per post that holds
// every yEnc line of every part as it was posted.
#include "base/Options.h"
#include "db/Sql.h"
#include "filter/FilterDefinition.h"
#include "nntp/UsenetText.h"
#include "program/OnlineCommands.h"
#include "integration/CountingRelay.h"
#include "integration/LocalNewsServer.h"
#include "integration/ServerProgram.h"
#include "integration/SeedManifest.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>

using namespace tolvane;
using tolvane::testing::TestProgram;
using tolvane::testing::CountingRelay;
using tolvane::testing::connectionsOfBodies;
using tolvane::testing::PostedFile;
using tolvane::testing::crc32Text;
using tolvane::testing::localNewsServerAnswers;
using tolvane::testing::postedFiles;
using tolvane::testing::OpenPort;
using tolvane::testing::TlsPort;

namespace {

const QString Yenc = "alt.binaries.tolvane.yenc";

// What a working file holds, read the plain way: its =ybegin, =ypart and
// =yend lines, and each part's bytes with the pcrc32 its =yend line gives.
struct WorkingYenc {
    QStringList begins;
    QList<qint64> partBegins;  // of the =ypart lines
    QList<QByteArray> parts;
    QStringList partCrcs;      // pcrc32 of each =yend line (crc32 for a single part)
    int linesOutsideBlocks = 0;
    bool lineEndsCrLf = true;
    QByteArray bytes() const { return parts.join(); }
};

WorkingYenc readWorking(const QByteArray& text)
{
    WorkingYenc w;
    w.lineEndsCrLf = text.endsWith("\r\n");
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    bool inBlock = false;
    const QRegularExpression crc(QStringLiteral(" p?crc32=([0-9a-fA-F]{8})"));
    for (QByteArray line : lines) {
        if (!line.endsWith('\r'))
            w.lineEndsCrLf = false;
        line.chop(line.endsWith('\r') ? 1 : 0);
        if (line.startsWith("=ybegin ")) {
            inBlock = true;
            w.begins.append(QString::fromUtf8(line));
            w.parts.append(QByteArray());
        } else if (!inBlock) {
            ++w.linesOutsideBlocks;
        } else if (line.startsWith("=ypart ")) {
            w.partBegins.append(QString::fromUtf8(line).section(u'=', 2, 2).section(u' ', 0, 0).toLongLong());
        } else if (line.startsWith("=yend")) {
            inBlock = false;
            const QString text = QString::fromUtf8(line);
            // pcrc32 comes before crc32 in a part's =yend line.
            const auto match = crc.match(text);
            w.partCrcs.append(match.hasMatch() ? match.captured(1).toLower() : QString());
        } else {
            QByteArray& part = w.parts.last();
            for (qsizetype i = 0; i < line.size(); ++i) {
                uchar c = static_cast<uchar>(line[i]);
                if (c == '=' && i + 1 < line.size())
                    c = static_cast<uchar>(line[++i]) - 64;
                part += char(uchar(c - 42));
            }
        }
    }
    return w;
}

// Over the parameter's number of connections, each counted on its way to the server.
class YencServer : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(localNewsServerAnswers(OpenPort));
        startOn(OpenPort, "none");
        t->options.setChecked(Options::AutoDecode, false);  // the working files stay to be looked at
        retrieveHeaders();
    }

    void startOn(quint16 port, const QString& encryption)
    {
        relay = std::make_unique<CountingRelay>(port);
        ASSERT_NE(relay->port(), 0);
        startOnServer(t, relay->port(),
                      {{"Connections", QString::number(GetParam())}, {"NNTPEncryption", encryption}, {"LineMinimum", "0"}});
        t->options.setChecked(Options::MultiSense, true);
    }

    void retrieveHeaders()
    {
        subscribe(t, Yenc);
        t->online.mnuNewHeaders_Click();
        ASSERT_EQ(t->status.articleStatus(), "New header retrieval complete.");
        ASSERT_EQ(rows(), 10);
    }

    // Retrieves the flagged articles of `posts` posts.
    void retrieve(int posts)
    {
        relay->resetCounts();
        t->bodyCommands.mnuRetrieveArticles_Click();
        EXPECT_EQ(relay->connections(), connectionsOfBodies(GetParam(), posts));
    }

    int rows(const QString& where = "1")
    {
        return sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles WHERE " + where).toInt();
    }

    QByteArray working(const QString& name)
    {
        QFile file(t->settings.DataFileLoc + '/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The file each of the first `count` working files is for, by its header
    // file. A working file is numbered when its post begins to come: one
    // connection takes the posts in subject order, several as they come.
    QStringList workingOrder(int count, const QStringList& subjectOrder)
    {
        QStringList order;
        for (int n = 1; n <= count; ++n)
            order.append(QString::fromUtf8(working(QString("in%1.hdr").arg(n)).split('\n').value(0).trimmed()));
        if (GetParam() == 1) {
            EXPECT_EQ(order, subjectOrder);
        }
        QStringList sorted = order, expected = subjectOrder;
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted, expected);
        return order;
    }

    // Working file N holds the whole of `file`: its header file names it, and
    // its yEnc lines give back the posted bytes, part by part in order.
    void expectWhole(int n, const PostedFile& file, bool damaged = false)
    {
        const std::string what = file.name.toStdString();
        const QList<QByteArray> header = working(QString("in%1.hdr").arg(n)).split('\n');
        ASSERT_GE(header.size(), 3) << what;
        EXPECT_EQ(header[0].trimmed(), file.name.toUtf8());  // the quoted name, as posted
        EXPECT_EQ(header[1].trimmed(), Yenc.toUtf8());
        EXPECT_EQ(header[2].trimmed(), cleanSubject(file.firstSubject.toUtf8()));  // as stored

        const WorkingYenc w = readWorking(working(QString("in%1.uue").arg(n)));
        EXPECT_TRUE(w.lineEndsCrLf) << what;
        EXPECT_EQ(w.linesOutsideBlocks, 0) << what;
        ASSERT_EQ(w.begins.size(), file.parts) << what;
        ASSERT_EQ(w.partCrcs.size(), file.parts) << what;
        for (const QString& begin : w.begins)
            EXPECT_TRUE(begin.endsWith(" name=" + file.name)) << begin.toStdString();
        if (file.parts > 1) {
            QList<qint64> expectedBegins;
            for (int p = 0; p < file.parts; ++p)
                expectedBegins.append(p * 3000 + 1);
            EXPECT_EQ(w.partBegins, expectedBegins) << what;
        }
        for (int p = 0; p < file.parts; ++p) {
            const bool bad = damaged && p == file.parts - 1;
            EXPECT_EQ(crc32Text(w.parts[p]) == w.partCrcs[p], !bad) << what << " part " << p + 1;
        }
        EXPECT_EQ(w.bytes().size(), file.size) << what;
        EXPECT_EQ(crc32Text(w.bytes()) == file.crc, !damaged) << what;
    }

    std::unique_ptr<CountingRelay> relay;
    TestProgram t;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(, YencServer, ::testing::Values(1, 4), tolvane::testing::connectionsName);

TEST_P(YencServer, EveryCompletePostIsFlaggedAndFetchedWholeIntoItsOwnWorkingFile)
{
    const QMap<QString, PostedFile> posted = postedFiles(Yenc);
    ASSERT_EQ(posted.size(), 5);

    t->articleCommands.mnuSubmitFilter_Click(FilterDefinition{});  // an empty filter wants everything
    EXPECT_EQ(rows("AllParts = 1"), 10);  // a file number [k/n] of the set is never taken for a part
    EXPECT_EQ(t->flagged.count(), 10);

    retrieve(5);

    EXPECT_EQ(t->status.articleStatus(), "Flagged article retrieval complete.");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(QDir(t->settings.DataFileLoc).entryList(QDir::Files, QDir::Name),
              (QStringList{"in1.hdr", "in1.uue", "in2.hdr", "in2.uue", "in3.hdr", "in3.uue", "in4.hdr", "in4.uue",
                           "in5.hdr", "in5.uue"}));
    // In subject order: [1/2] duo1, [2/2] duo2, A single part, Damaged part 2, Three parts.
    const QStringList order = workingOrder(5, {"duo1.bin", "duo2.bin", "solo.bin", "broken.bin", "trio.bin"});
    for (int n = 1; n <= 5; ++n)
        expectWhole(n, posted[order[n - 1]], order[n - 1] == "broken.bin");  // the damaged one as posted
    EXPECT_FALSE(t->connection.isConnected());
    EXPECT_EQ(t->connection.ActiveOperation, Operation::None);
}

TEST_P(YencServer, APostWithAPartMissingIsSkippedAndADecodedFileDropped)
{
    const QMap<QString, PostedFile> posted = postedFiles(Yenc);
    // The second of the three parts never came, and duo2.bin was decoded before.
    sql::exec(t->databases.ArticlesDb(), "DELETE FROM Articles WHERE Subject = ?",
              {"Three parts \"trio.bin\" yEnc (02/3)"});
    t->binaries.add("duo2.bin", 4500);
    t->options.setChecked(Options::CompareBin, true);

    FilterDefinition wanted;
    wanted.keywords = "yenc";
    t->articleCommands.mnuSubmitFilter_Click(wanted);

    EXPECT_EQ(rows("Subject LIKE '%duo2.bin%'"), 0);
    EXPECT_EQ(rows("Subject LIKE '%trio.bin%' AND AllParts = 0"), 2);  // left, unflagged
    EXPECT_EQ(t->flagged.count(), 5);  // solo, duo1 and broken, all of their parts

    retrieve(3);

    EXPECT_EQ(t->status.articleStatus(), "Flagged article retrieval complete.");
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(QDir(t->settings.DataFileLoc).entryList({"*.uue"}, QDir::Files, QDir::Name),
              (QStringList{"in1.uue", "in2.uue", "in3.uue"}));
    const QStringList order = workingOrder(3, {"duo1.bin", "solo.bin", "broken.bin"});
    for (int n = 1; n <= 3; ++n)
        expectWhole(n, posted[order[n - 1]], order[n - 1] == "broken.bin");
}

// The whole road over NNTPS: headers, a filter, bodies, each post decoded as
// it comes; every intact file as posted, the damaged one never taken for whole.
class YencOverTls : public YencServer {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(localNewsServerAnswers(TlsPort));
        ASSERT_TRUE(tolvane::testing::trustTestAuthority()) << "no test authority: run tests/integration/inn2/start.sh";
        startOn(TlsPort, "tls");
        t->options.setChecked(Options::AutoDecode, true);
        retrieveHeaders();
    }

    QByteArray decoded(const QString& name)
    {
        QFile file(t->settings.BinaryFileLoc + '/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool recorded(const QString& name)
    {
        return sql::scalar(t->databases.BinariesDb(), "SELECT count(*) FROM Binaries WHERE FileName = ?", {name})
                   .toInt() == 1;
    }
};

INSTANTIATE_TEST_SUITE_P(, YencOverTls, ::testing::Values(1, 4), tolvane::testing::connectionsName);

TEST_P(YencOverTls, EveryIntactFileIsDecodedAsPostedAndTheDamagedOneNeverLooksWhole)
{
    const QMap<QString, PostedFile> posted = postedFiles(Yenc);
    t->articleCommands.mnuSubmitFilter_Click(FilterDefinition{});
    retrieve(5);
    // Every post came; one of them did not decode whole, and the retrieval that decoded it says so.
    EXPECT_EQ(t->status.articleStatus(),
              "Flagged article retrieval partly done: no article left flagged.  5 posts fetched.  4 files decoded.  "
              "1 post gave no whole file.  Damaged yEnc post: broken.bin (wrong CRC in part 2); what came is kept as "
              "broken.bin.damaged.");

    for (const QString& name : QStringList{"solo.bin", "trio.bin", "duo1.bin", "duo2.bin"}) {
        const QByteArray bytes = decoded(name);
        EXPECT_EQ(bytes.size(), posted[name].size) << name.toStdString();
        EXPECT_EQ(crc32Text(bytes), posted[name].crc) << name.toStdString();
        EXPECT_TRUE(recorded(name)) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(t->settings.BinaryFileLoc + "/broken.bin"));
    EXPECT_TRUE(QFile::exists(t->settings.BinaryFileLoc + "/broken.bin.damaged"));  // what came, for a repair
    EXPECT_FALSE(recorded("broken.bin"));
}
