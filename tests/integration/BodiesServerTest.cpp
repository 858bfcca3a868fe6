// Body retrieval against the real INN2 news server that ./test starts on
// 127.0.0.1:11919: headers of the seeded uuencoded posts, their rows flagged,
// their bodies fetched into working files that hold exactly the posted files.
#include "base/Options.h"
#include "db/Sql.h"
#include "filter/FilterDefinition.h"
#include "nntp/ArticleSink.h"
#include "program/OnlineCommands.h"
#include "integration/CountingRelay.h"
#include "integration/LocalNewsServer.h"
#include "integration/ServerProgram.h"
#include "integration/SeedManifest.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;
using tolvane::testing::CountingRelay;
using tolvane::testing::connectionsOfBodies;
using tolvane::testing::PostedFile;
using tolvane::testing::crc32Text;
using tolvane::testing::localNewsServerAnswers;
using tolvane::testing::postedFiles;
using tolvane::testing::OpenPort;

namespace {

const QString Uue = "alt.binaries.tolvane.uue";
const QString Text = "alt.tolvane.text";

// The file a working file holds: its name from the begin line and its bytes.
std::pair<QString, QByteArray> uudecode(const QByteArray& working)
{
    const QList<QByteArray> lines = working.split('\n');
    QString name;
    QByteArray bytes;
    bool inData = false;
    for (QByteArray line : lines) {
        line.chop(line.endsWith('\r') ? 1 : 0);
        if (!inData) {
            if (line.startsWith("begin ")) {
                name = QString::fromUtf8(line.split(' ').value(2));
                inData = true;
            }
            continue;
        }
        if (line == "end")
            break;
        if (line.isEmpty())
            continue;
        const int count = (line[0] - ' ') & 63;
        QByteArray decoded;
        for (qsizetype i = 1; i < line.size() && decoded.size() < count; i += 4) {
            uchar c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = static_cast<uchar>(((i + k < line.size() ? line[i + k] : ' ') - ' ') & 63);
            decoded += char((c[0] << 2) | (c[1] >> 4));
            decoded += char((c[1] << 4) | (c[2] >> 2));
            decoded += char((c[2] << 6) | c[3]);
        }
        bytes += decoded.left(count);
    }
    return {name, bytes};
}

struct Sink : ArticleSink {
    QList<Article> shown;
    void showArticle(const Article& article) override { shown.append(article); }
};

class BodiesServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(localNewsServerAnswers(OpenPort));
        startOnServer(t, OpenPort);
    }

    // The group's headers stored and every one of its rows flagged, as a filter that wants them all would.
    void fetchHeadersAndFlag(const QString& group, const QString& lineMinimum)
    {
        t->settings.LineMinimum = lineMinimum;
        subscribe(t, group);
        t->online.mnuNewHeaders_Click();
        ASSERT_EQ(t->status.articleStatus(), "New header retrieval complete.");
        sql::exec(t->databases.ArticlesDb(), "UPDATE Articles SET Download = 'Y' WHERE NewsGroup = ?", {group});
    }

    int rows()
    {
        return sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles").toInt();
    }

    QByteArray working(const QString& name)
    {
        QFile file(t->settings.DataFileLoc + '/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestProgram t;
};

// Bodies fetched over the parameter's number of connections, each of them
// counted on its way to the server.
class BodiesOverConnections : public BodiesServer, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        BodiesServer::SetUp();
        ASSERT_NE(relay.port(), 0);
        t->settings.NNTPPort = relay.port();
        t->settings.Connections = GetParam();
    }

    // Retrieves the flagged articles of `posts` posts.
    void retrieve(int posts)
    {
        relay.resetCounts();
        t->bodyCommands.mnuRetrieveArticles_Click();
        EXPECT_EQ(relay.connections(), connectionsOfBodies(GetParam(), posts));
    }

    CountingRelay relay{OpenPort};
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(, BodiesOverConnections, ::testing::Values(1, 4), tolvane::testing::connectionsName);

TEST_P(BodiesOverConnections, EveryFlaggedPostArrivesWholeInItsWorkingFile)
{
    t->options.setChecked(Options::AutoDecode, false);  // the working files stay to be looked at
    fetchHeadersAndFlag(Uue, "20");
    const QMap<QString, PostedFile> posted = postedFiles(Uue);
    ASSERT_EQ(posted.size(), 3);
    ASSERT_EQ(rows(), 6);

    retrieve(3);

    EXPECT_EQ(t->status.articleStatus(), "Flagged article retrieval complete.");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(QDir(t->settings.DataFileLoc).entryList(QDir::Files),
              (QStringList{"in1.hdr", "in1.uue", "in2.hdr", "in2.uue", "in3.hdr", "in3.uue"}));
    // A working file is numbered when its post begins to come: one connection
    // takes the posts in subject order (Notes, Pebble, Sunrise), several as they come.
    const QStringList subjectOrder{"notes.zip", "pebble.gif", "sunrise.jpg"};
    QStringList order;
    for (int n = 1; n <= 3; ++n)
        order.append(uudecode(working(QString("in%1.uue").arg(n))).first);
    if (GetParam() == 1) {
        EXPECT_EQ(order, subjectOrder);
    }
    QStringList sorted = order;
    sorted.sort();
    ASSERT_EQ(sorted, subjectOrder);
    for (int n = 1; n <= 3; ++n) {
        const QByteArray uue = working(QString("in%1.uue").arg(n));
        EXPECT_TRUE(uue.startsWith("begin 644 ")) << n;  // no preamble, no cut-here line
        EXPECT_FALSE(uue.toUpper().contains("CUT HERE")) << n;
        const QByteArray bytes = uudecode(uue).second;
        const PostedFile& file = posted[order[n - 1]];
        EXPECT_EQ(bytes.size(), file.size) << file.name.toStdString();
        EXPECT_EQ(crc32Text(bytes), file.crc) << file.name.toStdString();

        const QList<QByteArray> header = working(QString("in%1.hdr").arg(n)).split('\n');
        ASSERT_GE(header.size(), 3);
        // The announced name comes from the subject once the clean-up's file-name derivation is wired in.
        const QByteArray announced = header[0].trimmed();
        if (t->bodies.fileNameOf)
            EXPECT_EQ(announced, file.name.toUpper().toUtf8());
        else
            EXPECT_EQ(announced, QString("file%1.tmp").arg(n).toUtf8());
        EXPECT_EQ(header[1].trimmed(), Uue.toUtf8());
        EXPECT_EQ(header[2].trimmed(), file.firstSubject.toUtf8().replace("(1/", "(01/"));
    }
    EXPECT_FALSE(t->connection.isConnected());
    EXPECT_EQ(t->connection.ActiveOperation, Operation::None);
}

// Decoded as each post comes, with the working files deleted after each decode:
// no post waiting for its turn loses its working file to the decode before it.
TEST_P(BodiesOverConnections, EveryPostedFileIsDecodedByteForByteAndRecordedOnce)
{
    t->options.setChecked(Options::AutoDecode, true);
    t->options.setChecked(Options::DecodeDelete, true);
    fetchHeadersAndFlag(Uue, "20");
    const QMap<QString, PostedFile> posted = postedFiles(Uue);
    ASSERT_EQ(posted.size(), 3);

    retrieve(3);

    EXPECT_EQ(t->status.articleStatus(), "Flagged article retrieval complete.");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(QDir(t->settings.DataFileLoc).entryList(QDir::Files), QStringList());
    const QDir binaries(t->settings.BinaryFileLoc);
    EXPECT_EQ(binaries.entryList(QDir::Files), (QStringList{"notes.zip", "pebble.gif", "sunrise.jpg"}));
    for (const PostedFile& file : posted) {
        QFile decoded(binaries.filePath(file.name));
        ASSERT_TRUE(decoded.open(QIODevice::ReadOnly)) << file.name.toStdString();
        const QByteArray bytes = decoded.readAll();
        EXPECT_EQ(bytes.size(), file.size) << file.name.toStdString();
        EXPECT_EQ(crc32Text(bytes), file.crc) << file.name.toStdString();
        EXPECT_EQ(sql::scalar(t->databases.BinariesDb(), "SELECT count(*) FROM Binaries WHERE FileName = ? AND FileSize = ?",
                              {file.name, file.size})
                      .toInt(),
                  1)
            << file.name.toStdString();
    }
    EXPECT_EQ(sql::scalar(t->databases.BinariesDb(), "SELECT count(*) FROM Binaries").toInt(), 3);

    // The same posts again: the clean-up before the next filter drops every header of a file decoded before.
    sql::exec(t->databases.GroupsDb(), "UPDATE NewsGroups SET LastRetrieved = 0 WHERE NewsGroup = ?", {Uue});
    t->online.mnuNewHeaders_Click();
    ASSERT_EQ(t->status.articleStatus(), "New header retrieval complete.");
    ASSERT_EQ(rows(), 6);
    t->options.setChecked(Options::CompareBin, true);
    t->articleCommands.mnuSubmitFilter_Click(FilterDefinition{});  // an empty filter wants everything
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(t->flagged.count(), 0);
}

// The whole road with real pictures: headers, a filter with multi-part sensing,
// bodies, decoding. The incomplete post is never flagged.
TEST_P(BodiesOverConnections, PicturesArriveByteForByteAndAnIncompletePostIsLeftAlone)
{
    const QString photos = QStringLiteral("alt.binaries.tolvane.photos");
    t->options.setChecked(Options::AutoDecode, true);
    t->options.setChecked(Options::MultiSense, true);
    t->settings.LineMinimum = QStringLiteral("0");
    subscribe(t, photos);
    t->online.mnuNewHeaders_Click();
    ASSERT_EQ(t->status.articleStatus(), "New header retrieval complete.");

    t->articleCommands.mnuSubmitFilter_Click(FilterDefinition{});
    EXPECT_EQ(t->flagged.count(), 10);  // every part but the two of the post with a gap

    retrieve(4);
    EXPECT_EQ(t->status.articleStatus(), "Flagged article retrieval complete.");
    const QStringList pictures{"dunes.tif", "harbour.jpg", "lantern.pcx", "meadow.bmp"};
    const QDir binaries(t->settings.BinaryFileLoc);
    EXPECT_EQ(binaries.entryList(QDir::Files), pictures);
    for (const QString& name : pictures) {
        QFile posted(QStringLiteral(TOLVANE_SOURCE_DIR "/tests/integration/inn2/pictures/") + name);
        QFile decoded(binaries.filePath(name));
        ASSERT_TRUE(posted.open(QIODevice::ReadOnly) && decoded.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(decoded.readAll(), posted.readAll()) << name.toStdString();
    }
    EXPECT_EQ(sql::scalar(t->databases.BinariesDb(), "SELECT count(*) FROM Binaries").toInt(), 4);
    EXPECT_EQ(rows(), 2);  // the post with a gap stays, unflagged
}

TEST_F(BodiesServer, ReadModeShowsTextArticlesAsPosted)
{
    fetchHeadersAndFlag(Text, "0");
    Sink sink;
    t->articleCollector.setArticleSink(&sink);
    t->bodyCommands.mnuReadArticle_Click({"Re: Welcome to alt.tolvane.text"});
    ASSERT_EQ(sink.shown.size(), 1);
    const Article& article = sink.shown[0];
    QStringList names;
    for (const ArticleHeaderField& field : article.headers)
        names.append(field.name);
    EXPECT_EQ(names, (QStringList{"From", "Subject", "Date", "Newsgroups", "Message-ID"}));
    EXPECT_EQ(article.headers[1].value, "Re: Welcome to alt.tolvane.text");
    EXPECT_FALSE(article.body.startsWith("222 "));
    EXPECT_TRUE(article.body.contains("\n.single dot\n..two dots\n.\nEnd of reply.\n")) << article.body.toStdString();
    EXPECT_EQ(rows(), 4);  // the other articles are still there, flagged
    EXPECT_EQ(sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles WHERE Download = 'Y'").toInt(), 4);
    EXPECT_TRUE(QDir(t->settings.DataFileLoc).entryList({"*.uue"}, QDir::Files).isEmpty());
    t->articleCollector.setArticleSink(nullptr);
}
