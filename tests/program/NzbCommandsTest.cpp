// NZB files in and out of the flagged list: what rows an opened NZB makes,
// what a saved one holds, and a round trip through the scripted server and
// the real decoders.
#include "db/Sql.h"
#include "decode/UuEncode.h"
#include "decode/YEncode.h"
#include "support/OnlineBed.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedNntpServer;

namespace {

// The file is closed when the function returns, so the content is on disk before the caller opens
// the path.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
}

// Gives each row as its cells joined by a bar. A null is written out as NULL, since its plain text
// would be empty and look like an empty string.
QStringList table(Program& p, const QString& select)
{
    QSqlQuery q = sql::exec(p.databases.ArticlesDb(), select);
    QStringList rows;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
        rows << cells.join(u'|');
    }
    return rows;
}

NzbDocument twoFiles()
{
    NzbDocument document;
    // Quotes of both kinds and a way out of the folder in the values.
    document.files.append({"O'Brien \"Bob\" <bob@x>", 1700000000, "it's \"../../up/cat.jpg\" yEnc (1/3)",
                           {"alt.binaries.a", "alt.binaries.b"},
                           {{1, 100, "<c1@x>"}, {2, 200, "<c2@x>"}, {3, 300, "<c3@x>"}}});
    // No counter in the subject, and segment 2 is not listed.
    document.files.append({"dan", 0, "dog.jpg'); DROP TABLE Articles; --", {"alt.binaries.a"},
                           {{1, 10, "<d1@x>"}, {3, 30, "<d3@x>"}}});
    return document;
}

// Takes two posts, one whole and one lacking a part, from flagged rows to an NZB and back, then
// fetches and decodes them. It must return void because ASSERT leaves the function with a bare
// return; the caller's loop then still runs the other mode.
void roundTrip(bool decodeAsFetched)
{
    OnlineBed bed;    Program& p = bed.p();
    p.settings.DataFileLoc = p.settings.programFolder() + "/Data";
    p.settings.BinaryFileLoc = p.settings.programFolder() + "/Binaries";
    QDir().mkpath(p.settings.BinaryFileLoc);
    p.options.setChecked(Options::AutoDecode, decodeAsFetched);
    const QByteArray picture = tolvane::testing::sampleBytes(3000, 7);
    const QByteArray archive = tolvane::testing::sampleBytes(2000, 9);
    // 3000 bytes in pieces of 1000 give the three parts the loop below takes by index. The name
    // inside the encoded data tries to climb out of the folder, as the one in the subject does.
    const QList<QByteArray> yencParts = tolvane::testing::yencParts(picture, "../../escape.jpg", 1000);
    const QList<QByteArray> uuLines = tolvane::testing::uuencode(archive, "archive.bin").split('\n');
    struct Article {
        QByteArray id;
        QByteArray subject;
        QByteArray body;
    };
    QList<Article> articles;
    for (int n = 0; n < 3; ++n)
        articles.append({"<y" + QByteArray::number(n + 1) + "@nzb>",
                         "Pic \"../../escape.jpg\" yEnc (" + QByteArray::number(n + 1) + "/3)", yencParts[n]});
    // The uuencoded file in three parts, the second of which the NZB will not list.
    const qsizetype third = uuLines.size() / 3;
    // The last part takes all lines that remain, so the remainder of the division is not lost: 47
    // lines would go out as 15, 15 and 17.
    for (int n = 0; n < 3; ++n)
        articles.append({"<u" + QByteArray::number(n + 1) + "@nzb>", "archive.bin (" + QByteArray::number(n + 1) + "/3)",
                         uuLines.mid(n * third, n == 2 ? -1 : third).join('\n')});
    for (qsizetype i = 0; i < articles.size(); ++i) {
        const Article& a = articles[i];
        // Without a row the part cannot get into the saved NZB, and the server has no answer
        // scripted for it either.
        if (a.id == "<u2@nzb>")
            continue;
        // The rows are flagged Y because saving takes only flagged ones.
        sql::exec(p.databases.ArticlesDb(),
                  "INSERT INTO Articles (NewsGroup, Subject, ArticleNumber, Download, ByteSize, MessageID) "
                  "VALUES ('alt.binaries.nzb', ?, ?, 'Y', ?, ?)",
                  {QString::fromUtf8(a.subject), i + 1, a.body.size(), QString::fromLatin1(a.id)});
        // The server script wants separate lines, so the body is taken apart at its line breaks.
        // Trimming drops a carriage return, along with other white space at either end.
        const QList<QByteArray> body = a.body.trimmed().split('\n');
        QList<QByteArray> lines;
        for (const QByteArray& line : body)
            lines << line.trimmed();
        // The replies are stored under the message-id, so only a request by id finds the article.
        bed.server.on("HEAD " + a.id, ScriptedNntpServer::multiLine("221 0 " + a.id + " head",
                                                                    {"From: p@x", "Subject: " + a.subject}));
        bed.server.on("BODY " + a.id, ScriptedNntpServer::multiLine("222 0 " + a.id + " body", lines));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("round.nzb");
    // With the rows removed after saving, everything fetched below must come from what the NZB
    // holds.
    ASSERT_TRUE(p.nzb.saveFlagged(path).done());
    p.articles.removeAll();

    const Outcome opened = p.nzb.openNzb(path);
    ASSERT_EQ(opened.counts.postsListed, 2) << opened.reasons.join(' ').toStdString();
    Outcome fetched = p.bodyCommands.mnuRetrieveArticles_Click();
    // In this mode fetching only leaves working files behind. The decoder's outcome is merged into
    // the fetch's, so the same expectations serve both modes.
    if (!decodeAsFetched)
        fetched.take(p.decoder.mnuDecodeNow_Click());

    // Fetching by message-id needs no group to be selected. Rows from an NZB have a null article
    // number, which read as a number would give BODY 0.
    for (const QByteArray& command : bed.server.commands)
        EXPECT_FALSE(command.startsWith("GROUP") || command.startsWith("BODY 0")) << command.toStdString();
    EXPECT_TRUE(bed.server.commands.contains("BODY <y3@nzb>"));
    // The missing second part must not keep the third from being fetched.
    EXPECT_TRUE(bed.server.commands.contains("BODY <u3@nzb>"));
    // Both posts are fetched, but only the picture is whole; the archive counts as damaged, so the
    // end cannot be Done.
    EXPECT_EQ(fetched.counts.postsFetched, 2) << fetched.reasons.join('\n').toStdString();
    EXPECT_EQ(fetched.counts.filesDecoded, 1) << fetched.reasons.join('\n').toStdString();
    EXPECT_EQ(fetched.counts.postsDamaged, 1);
    EXPECT_NE(fetched.end, Outcome::End::Done);
    const QString binaries = p.settings.BinaryFileLoc;
    // Of the name ../../escape.jpg only the last piece is kept, and the file lies directly in the
    // binaries folder.
    QFile whole(binaries + "/escape.jpg");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly)) << QDir(binaries).entryList().join(' ').toStdString();
    EXPECT_EQ(whole.readAll(), picture);
    // The incomplete archive is kept, but under a name that cannot be taken for the whole file.
    EXPECT_TRUE(QFile::exists(binaries + "/archive.bin.damaged"));
    EXPECT_FALSE(QFile::exists(binaries + "/archive.bin"));
    // Joining all names in one text also shows that there is no second row: the damaged file is
    // not recorded.
    EXPECT_EQ(sql::scalar(p.databases.BinariesDb(), "SELECT group_concat(FileName) FROM Binaries").toString(),
              "escape.jpg");
    for (const char* told : {"1 post gave no whole file", "Damaged uuencoded post: archive.bin (1 part is missing)"})
        EXPECT_TRUE(p.status.articleStatus().contains(told)) << p.status.articleStatus().toStdString();
}

}  // namespace

TEST(NzbCommands, AnOpenedNzbFlagsARowForEachSegmentNamedByItsMessageId)
{
    OnlineBed bed;
    Program& p = bed.p();
    QTemporaryDir dir;
    const QString path = write(dir, "two.nzb", writeNzb(twoFiles()));

    const Outcome opened = p.nzb.openNzb(path);

    EXPECT_TRUE(opened.done()) << opened.reasons.join(' ').toStdString();
    EXPECT_EQ(opened.counts.postsListed, 2);
    EXPECT_EQ(opened.counts.articlesFlagged, 5);
    EXPECT_EQ(p.status.articleStatus(), "two.nzb: 2 posts added (5 articles flagged), 0 already listed.");
    // An apostrophe in a subject becomes a blank, and the part counter is rewritten for each
    // segment, so (1/3) gives 01/3 to 03/3. The second file has no counter and gets one whose
    // total is its highest segment number, 3. Its missing segment 2 makes AllParts 0. NewsGroup
    // holds the first group, PostedGroups all of them.
    EXPECT_EQ(table(p, "SELECT Subject, NewsGroup, PostedGroups, PostedBy, ArticleNumber, Download, AllParts, "
                       "ByteSize, MessageID FROM Articles ORDER BY rowid"),
              (QStringList{
                  "it s \"../../up/cat.jpg\" yEnc (01/3)|alt.binaries.a|alt.binaries.a,alt.binaries.b|"
                  "O'Brien \"Bob\" <bob@x>|NULL|Y|1|100|<c1@x>",
                  "it s \"../../up/cat.jpg\" yEnc (02/3)|alt.binaries.a|alt.binaries.a,alt.binaries.b|"
                  "O'Brien \"Bob\" <bob@x>|NULL|Y|1|200|<c2@x>",
                  "it s \"../../up/cat.jpg\" yEnc (03/3)|alt.binaries.a|alt.binaries.a,alt.binaries.b|"
                  "O'Brien \"Bob\" <bob@x>|NULL|Y|1|300|<c3@x>",
                  "dog.jpg ); DROP TABLE Articles; -- (01/3)|alt.binaries.a|alt.binaries.a|dan|NULL|Y|0|10|<d1@x>",
                  "dog.jpg ); DROP TABLE Articles; -- (03/3)|alt.binaries.a|alt.binaries.a|dan|NULL|Y|0|30|<d3@x>",
              }));
    // The file names derived from these subjects must not be empty, hold a slash or start with a
    // dot, although the first subject contains a path that leads upwards.
    for (const QString& name : table(p, "SELECT FileName FROM Articles"))
        EXPECT_FALSE(name.isEmpty() || name.contains('/') || name.startsWith('.')) << name.toStdString();
    EXPECT_EQ(p.flagged.count(), 5);  // the list is filled anew

    // Opened again, it adds nothing: its subjects are there.
    const Outcome again = p.nzb.openNzb(path);
    EXPECT_TRUE(again.done());
    EXPECT_EQ(again.counts.postsListed, 0);
    // Posts are counted here, not articles: the two files stand for the five rows, whose number
    // stays the same.
    EXPECT_EQ(again.counts.postsAlreadyListed, 2);
    EXPECT_EQ(p.status.articleStatus(), "two.nzb: 0 posts added, 2 already listed.");
    EXPECT_EQ(p.articles.count(), 5);
}

TEST(NzbCommands, AFileThatIsNoSoundNzbIsRefusedWithItsReasonAndAddsNothing)
{
    OnlineBed bed;
    Program& p = bed.p();
    QTemporaryDir dir;
    const struct {
        QString path;
        const char* status;
    } cases[] = {
        {write(dir, "broken.nzb", "<?xml version=\"1.0\"?>\n<nzb>\n<file>\n</nzb>\n"),
         "broken.nzb was not opened: The file is not well-formed XML (Opening and ending tag mismatch.) at line 4, "
         "column 6."},
        {dir.filePath("absent.nzb"), "absent.nzb was not opened: it cannot be read (No such file or directory)."},
    };
    for (const auto& c : cases) {
        const Outcome outcome = p.nzb.openNzb(c.path);
        EXPECT_EQ(outcome.end, Outcome::End::Failed);
        EXPECT_EQ(p.status.articleStatus(), c.status);
    }
    // Checked after both cases, so neither may have left a row behind.
    EXPECT_EQ(p.articles.count(), 0);
}

TEST(NzbCommands, SavingWritesTheFlaggedPostsAndLeavesOutThoseWithoutMessageIds)
{
    OnlineBed bed;
    Program& p = bed.p();
    // The size is ten times the number, which lets the segments read back be traced to their rows.
    // The id is a QVariant so that a null can be stored.
    const auto add = [&](const char* subject, qint64 number, const char* download, const QVariant& id) {
        sql::exec(p.databases.ArticlesDb(),
                  "INSERT INTO Articles (NewsGroup, Subject, ArticleNumber, Download, ByteSize, PostedBy, MessageID) "
                  "VALUES ('alt.binaries.a', ?, ?, ?, ?, 'poster@x', ?)",
                  {subject, number, download, number * 10, id});
    };
    // These two rows are parts of one post and become one file with two segments.
    add("Sea \"sea.jpg\" yEnc (01/02)", 1, "Y", "<s1@x>");
    add("Sea \"sea.jpg\" yEnc (02/02)", 2, "Y", "<s2@x>");
    add("Old header (1/1)", 3, "Y", QVariant());  // stored by a Tolvane that kept no ids
    add("Not flagged (1/1)", 4, "N", "<n@x>");
    QTemporaryDir dir;

    const Outcome saved = p.nzb.saveFlagged(dir.filePath("out.nzb"));

    // One flagged post could not be written, so the end is Partly. The unflagged row is counted
    // neither as saved nor as left out.
    EXPECT_EQ(saved.end, Outcome::End::Partly);
    EXPECT_EQ(saved.counts.postsListed, 1);
    EXPECT_EQ(saved.counts.postsLeftOut, 1);
    EXPECT_EQ(p.status.articleStatus(),
              "1 post saved to out.nzb. 1 flagged post left out: their headers carry no message-ids; retrieving the "
              "headers again brings them.");
    const NzbRead read = NzbCommands::readFile(dir.filePath("out.nzb"));
    ASSERT_TRUE(read.document) << read.refusal.toStdString();
    ASSERT_EQ(read.document->files.size(), 1);
    const NzbFile& file = read.document->files.first();
    // The file takes the subject of its first part, counter included, and that of the second part
    // is not kept.
    EXPECT_EQ(file.subject, "Sea \"sea.jpg\" yEnc (01/02)");
    EXPECT_EQ(file.poster, "poster@x");
    EXPECT_EQ(file.groups, QStringList{"alt.binaries.a"});
    EXPECT_EQ(file.segments, (QList<NzbSegment>{{1, 10, "<s1@x>"}, {2, 20, "<s2@x>"}}));
}

// Saved, cleared and opened again, the flagged posts are fetched by
// message-id and decoded: whole where every part is there, apart as damaged
// where one is missing; decoded as they come or from their working files later.
TEST(NzbCommands, ASavedNzbOpenedAgainFetchesTheSamePostsByMessageId)
{
    // Each pass builds its own program, server and folders inside roundTrip, so the second finds
    // nothing the first decoded.
    for (const bool asFetched : {true, false}) {
        SCOPED_TRACE(asFetched ? "decoded as fetched" : "decoded from the working files");
        roundTrip(asFetched);
    }
}
