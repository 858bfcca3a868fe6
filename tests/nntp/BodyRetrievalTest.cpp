// Body retrieval against the scripted server: which commands go out, what
// reaches the working files, which rows leave the table, and what a bad
// server, a stop or a full disk leave behind.
#include "base/FetchedPost.h"
#include "db/Sql.h"
#include "decode/UuEncode.h"
#include "decode/YEncode.h"
#include "filter/SubjectFile.h"
#include "nntp/ArticleSink.h"
#include "support/AnsweringDialUp.h"
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::AnsweringDialUp;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedNntpServer;
using tolvane::testing::runEventsFor;
using tolvane::testing::waitUntil;
using tolvane::testing::SmallDisk;

namespace {

// Stands in for the clean-up's derivation of a file name from a subject: the
// word that ends in .jpg.
QString jpgNameOf(const QString& subject)
{
    const qsizetype end = subject.indexOf(QLatin1String(".jpg"), 0, Qt::CaseInsensitive);
    if (end < 0)
        return QStringLiteral(" ");
    const qsizetype start = subject.lastIndexOf(u' ', end) + 1;
    return subject.mid(start, end + 4 - start).toUpper();
}

// A program whose working files go to its Data folder, with flagged rows put
// straight into its table and articles on the scripted server.
class BodyBed {
public:
    BodyBed() { setUp(); }
    explicit BodyBed(DialUp& dialUp) : bed(dialUp) { setUp(); }

    void flag(const QString& group, qint64 number, const QString& subject, qint64 bytes = 4000,
              const char* download = "Y")
    {
        sql::exec(p.databases.ArticlesDb(),
                  "INSERT INTO Articles (NewsGroup, Subject, ArticleNumber, Download, ByteSize, Lines, AllParts) "
                  "VALUES (?, ?, ?, ?, ?, '100', 1)",
                  {group, subject, number, download, bytes});
    }

    // The server's article `number`: a HEAD with its subject, a BODY of `lines`.
    void serve(qint64 number, const QByteArray& subject, const QList<QByteArray>& lines,
               const QList<QByteArray>& moreHeaders = {})
    {
        serveHead(number, subject, moreHeaders);
        const QByteArray n = QByteArray::number(number);
        bed.server.on("BODY " + n, ScriptedNntpServer::multiLine("222 " + n + " <" + n + "@x> body", lines));
    }
    void serveHead(qint64 number, const QByteArray& subject, const QList<QByteArray>& moreHeaders = {})
    {
        const QByteArray n = QByteArray::number(number);
        // A slow reply keeps the status shown before it on screen long enough to be seen.
        bed.server.on("HEAD " + n,
                      ScriptedNntpServer::Reply{{ScriptedNntpServer::multiLine(
                                                    "221 " + n + " <" + n + "@x> head",
                                                    QList<QByteArray>{"From: poster@example.org",
                                                                      "Subject: " + subject} + moreHeaders)},
                                                slowHeads.contains(number) ? 200 : 0});
    }

    QStringList rows(const char* download = "Y")
    {
        QSqlQuery q = sql::exec(p.databases.ArticlesDb(),
                                "SELECT Subject FROM Articles WHERE Download = ? ORDER BY Subject", {download});
        QStringList subjects;
        while (q.next())
            subjects.append(q.value(0).toString());
        return subjects;
    }

    QString dataFolder() { return p.settings.DataFileLoc; }
    QStringList workingFiles() { return QDir(dataFolder()).entryList(QDir::Files, QDir::Name); }
    QByteArray file(const QString& name)
    {
        QFile f(dataFolder() + '/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void put(const QString& name)
    {
        QDir().mkpath(dataFolder());
        QFile f(dataFolder() + '/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }

    void expectIdle()
    {
        EXPECT_FALSE(p.connection.isConnected());
        EXPECT_EQ(p.connection.ActiveOperation, Operation::None);
    }

    QByteArray traceLog()
    {
        QFile f(p.settings.programFolder() + "/Trace.Log");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    OnlineBed bed;
    Program& p = bed.p();
    QStringList statuses;     // every article status shown, in turn
    QList<qint64> slowHeads;  // articles whose HEAD reply comes after a pause

private:
    void setUp()
    {
        p.settings.DataFileLoc = p.settings.programFolder() + "/Data";
        p.settings.BinaryFileLoc = p.settings.programFolder() + "/Binaries";
        p.bodies.fileNameOf = jpgNameOf;
        QObject::connect(&p.status, &StatusModel::changed, [this] {
            if (statuses.isEmpty() || statuses.last() != p.status.articleStatus())
                statuses.append(p.status.articleStatus());
        });
    }
};

const QList<QByteArray> Part1{"Here is the picture.", "", "begin 644 tree.jpg", "M1111", "M1112"};
const QList<QByteArray> Part2{"M2221", "M2222"};
const QList<QByteArray> Part3{"M3331", "`", "end"};

}  // namespace

TEST(Bodies, AThreePartPostGoesIntoOneWorkingFileAndLeavesTheTable)
{
    BodyBed t;
    t.bed.serveGroup("alt.pics", 1, 20);
    t.flag("alt.pics", 11, "Tree tree.jpg (01/03)", 2600);
    t.flag("alt.pics", 12, "Tree tree.jpg (02/03)");
    t.flag("alt.pics", 13, "Tree tree.jpg (03/03)");
    t.flag("alt.pics", 14, "Other not flagged", 10, "N");
    t.serve(11, "Tree tree.jpg (1/3)", Part1);
    t.serve(12, "Tree tree.jpg (2/3)", Part2);
    t.serve(13, "Tree tree.jpg (3/3)", Part3);
    t.put("in7.hdr");  // left from earlier runs: numbering goes on after it
    t.put("index.txt");
    QSignalSpy flagsChanged(&t.p.notifications, &Notifications::flagsChanged);

    const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(t.bed.server.commands,
              (QList<QByteArray>{"GROUP alt.pics", "HEAD 11", "BODY 11", "BODY 12", "BODY 13"}));
    EXPECT_EQ(t.file("in8.uue"), "begin 644 tree.jpg\r\nM1111\r\nM1112\r\nM2221\r\nM2222\r\nM3331\r\n`\r\nend\r\n");
    EXPECT_EQ(t.file("in8.hdr"), "TREE.JPG\r\nalt.pics\r\nTree tree.jpg (01/03)\r\n");
    EXPECT_TRUE(t.rows("Y").isEmpty());
    EXPECT_EQ(t.rows("N"), QStringList{"Other not flagged"});
    EXPECT_EQ(t.p.status.articleStatus(), "Flagged article retrieval complete.");
    EXPECT_EQ(t.p.status.articleData(), "1 total articles");
    EXPECT_GE(flagsChanged.size(), 1);
    EXPECT_EQ(outcome.counts.postsFetched, 1);
    t.expectIdle();
}

TEST(Bodies, WhatOfABodyReachesTheWorkingFile)
{
    struct Case {
        const char* what;
        QList<QList<QByteArray>> parts;  // the bodies of one post
        QByteArray written;
        QStringList flaggedAfter = {};
    };
    const Case cases[] = {
        {"text before the begin line is counted, not written",
         {{"Hello", "a picture:", "begin 644 a.jpg", "M1"}},
         "begin 644 a.jpg\r\nM1\r\n"},
        {"any letter case of cut here, framed or not, is never written",
         {{"--- Cut Here ---", "BEGIN 644 a.jpg", "M1", "----- cut here -----"}, {"CUT HERE", "M2"}},
         "BEGIN 644 a.jpg\r\nM1\r\nM2\r\n"},
        {"a begin line that says cut here is not written either",
         {{"begin cut here", "M1"}, {"M2"}},
         "M1\r\nM2\r\n"},
        {"a /9 line starts the data",
         {{"x", "/9 data", "M1"}, {"M2"}},
         "/9 data\r\nM1\r\nM2\r\n"},
        {"full stops the server doubled are taken off; a lone full stop inside the body is data",
         {{"begin 644 a.jpg", ".M1", ".x"}, {".", "..", "end"}},
         "begin 644 a.jpg\r\n.M1\r\n.x\r\n.\r\n..\r\nend\r\n"},
        {"a later part is written from its first line on, even before a begin line",
         {{"begin 644 a.jpg"}, {"intro", "M2"}},
         "begin 644 a.jpg\r\nintro\r\nM2\r\n"},
        {"without a begin line nothing is written, and the post ends with its first part, flagged",
         {{"only text", "more text", "and more"}, {"M2", "M3", "M4", "M5"}},
         "<missing>", {"A (01/02)", "A (02/02)"}},
    };
    for (const Case& c : cases) {
        BodyBed t;
        t.bed.serveGroup("alt.a", 1, 9);
        for (qsizetype i = 0; i < c.parts.size(); ++i) {
            const QString subject = c.parts.size() == 1 ? QString("A") : QString("A (0%1/0%2)").arg(i + 1).arg(c.parts.size());
            t.flag("alt.a", i + 1, subject);
            t.serve(i + 1, "A", c.parts[i]);
        }
        t.p.bodyCommands.mnuRetrieveArticles_Click();
        EXPECT_EQ(t.file("in1.uue"), c.written) << c.what;
        EXPECT_EQ(t.rows(), c.flaggedAfter) << c.what;
    }
}

TEST(Bodies, GroupOncePerGroupAndASubFolderForEach)
{
    BodyBed t;
    t.p.settings.BinarySubFolder = "1";
    t.bed.serveGroup("alt.b", 1, 9);
    t.bed.serveGroup("alt.c", 1, 9);
    t.bed.serveGroup("../../escape", 1, 9);
    t.flag("alt.b", 1, "B one");
    t.flag("alt.b", 2, "B two");
    t.flag("alt.c", 3, "C three");
    t.flag("../../escape", 4, "D four");
    for (qint64 n = 1; n <= 4; ++n)
        t.serve(n, "post", {"begin 644 x", "M" + QByteArray::number(n)});

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(t.bed.server.commands, (QList<QByteArray>{"GROUP ../../escape", "HEAD 4", "BODY 4", "GROUP alt.b",
                                                        "HEAD 1", "BODY 1", "HEAD 2", "BODY 2", "GROUP alt.c",
                                                        "HEAD 3", "BODY 3"}));
    const QString binaries = t.p.settings.BinaryFileLoc;
    EXPECT_TRUE(QFileInfo(binaries + "/alt.b").isDir());
    EXPECT_TRUE(QFileInfo(binaries + "/alt.c").isDir());
    EXPECT_TRUE(QFileInfo(binaries + "/escape").isDir());  // a group name cannot lead out of the folder
    EXPECT_FALSE(QFileInfo(binaries + "/../../escape").exists());
    EXPECT_EQ(t.workingFiles(), (QStringList{"in1.hdr", "in1.uue", "in2.hdr", "in2.uue", "in3.hdr", "in3.uue",
                                             "in4.hdr", "in4.uue"}));
    EXPECT_EQ(t.file("in2.hdr"), "file2.tmp\r\nalt.b\r\nB one\r\n");  // no known extension in the subject
    EXPECT_TRUE(t.rows().isEmpty());
    t.expectIdle();
}

// How many rows make a post: m of a part 1/m, else one; never beyond the
// post's own group.
TEST(Bodies, ThePartsOfAPost)
{
    BodyBed t;
    t.bed.serveGroup("alt.a", 1, 99);
    t.bed.serveGroup("alt.b", 1, 99);
    t.flag("alt.a", 1, "A note 1/x");  // no number: a post of one part
    t.flag("alt.a", 2, "B (01/03)");
    t.flag("alt.a", 3, "B (02/03)");
    t.flag("alt.b", 4, "C (03/03)");  // another group: never a part of B
    for (qint64 n = 1; n <= 4; ++n)
        t.serve(n, "post", {"begin 644 x", "M" + QByteArray::number(n)});

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(t.bed.server.commands, (QList<QByteArray>{"GROUP alt.a", "HEAD 1", "BODY 1", "HEAD 2", "BODY 2",
                                                        "BODY 3", "GROUP alt.b", "HEAD 4", "BODY 4"}));
    EXPECT_EQ(t.file("in2.uue"), "begin 644 x\r\nM2\r\nbegin 644 x\r\nM3\r\n");
    EXPECT_EQ(t.file("in3.uue"), "begin 644 x\r\nM4\r\n");
    EXPECT_TRUE(t.rows().isEmpty());
}

// A single or first part of at most LineMinimum written lines ends its post:
// its files go, the next post takes its number, and later parts of it reach
// no file. The post gave nothing, so its rows stay flagged, and the user is
// told which post it was and why.
TEST(Bodies, ATooShortBodyEndsItsPost)
{
    BodyBed t;
    t.p.settings.LineMinimum = "2";
    t.p.settings.TraceLog = "1";
    t.slowHeads = {2, 5};
    t.bed.serveGroup("alt.a", 1, 99);
    t.flag("alt.a", 1, "A text only");
    t.flag("alt.a", 2, "B (01/03)");
    t.flag("alt.a", 3, "B (02/03)");
    t.flag("alt.a", 4, "B (03/03)");
    t.flag("alt.a", 5, "C picture");
    t.serve(1, "A text only", {"Just", "some", "text"});  // nothing written: the preamble never ends
    t.serve(2, "B (1/3)", {"begin 644 b.jpg", "M1"});     // too short, in the first part
    t.serve(3, "B (2/3)", {"M2", "M3", "M4"});
    t.serve(4, "B (3/3)", {"M5", "end"});                 // a short later part alone would not end it
    t.serve(5, "C picture", {"begin 644 c.jpg", "MC1", "MC2", "end"});

    const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(t.workingFiles(), (QStringList{"in1.hdr", "in1.uue"}));
    EXPECT_EQ(t.file("in1.uue"), "begin 644 c.jpg\r\nMC1\r\nMC2\r\nend\r\n");
    EXPECT_EQ(t.file("in1.hdr"), "file1.tmp\r\nalt.a\r\nC picture\r\n");
    EXPECT_EQ(t.rows(), (QStringList{"A text only", "B (01/03)", "B (02/03)", "B (03/03)"}));
    EXPECT_EQ(outcome.end, Outcome::End::Partly);
    EXPECT_EQ(outcome.counts.postsDamaged, 2);
    EXPECT_EQ(outcome.counts.postsFetched, 1);
    EXPECT_EQ(outcome.counts.articlesLeftFlagged, 4);
    EXPECT_TRUE(t.statuses.contains("No file from A text only (a body with 0 lines of data, no more than "
                                    "LineMinimum 2 allows)."));
    EXPECT_TRUE(t.statuses.contains("No file from B (01/03) (a body with 2 lines of data, no more than "
                                    "LineMinimum 2 allows)."));
    EXPECT_EQ(t.p.status.articleStatus(),
              "Flagged article retrieval partly done: 4 articles left flagged.  1 post fetched.  2 posts gave no whole "
              "file.  The last: No file from B (01/03) (a body with 2 lines of data, no more than LineMinimum 2 "
              "allows).");
    EXPECT_EQ(t.traceLog(),
              "FileName: \tSubject: A text only\tNewsGroup: alt.a\tNo file: a body with 0 lines of data, no more "
              "than LineMinimum 2 allows; it stays flagged.\r\n"
              "FileName: \tSubject: B (01/03)\tNewsGroup: alt.a\tNo file: a body with 2 lines of data, no more "
              "than LineMinimum 2 allows; it stays flagged.\r\n");
}

// An empty body, with TraceLog off: the post is named in the status, and
// Trace.Log stays untouched.
TEST(Bodies, AnEmptyBodyIsNamedAndLeftFlagged)
{
    BodyBed t;
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "Empty");
    t.serve(1, "Empty", {});
    t.p.bodyCommands.mnuRetrieveArticles_Click();
    EXPECT_EQ(t.rows(), QStringList{"Empty"});
    EXPECT_TRUE(t.workingFiles().isEmpty());
    EXPECT_EQ(t.p.status.articleStatus(),
              "Flagged article retrieval partly done: 1 article left flagged.  1 post gave no whole file.  No file "
              "from Empty (a body with 0 lines of data, no more than LineMinimum 0 allows).");
    EXPECT_TRUE(t.traceLog().isEmpty());
}

// What the server refuses: a post of one part it does not have goes; what it
// refuses for another reason stays flagged. Either way it is said, and the
// other posts are fetched.
TEST(Bodies, RefusedArticlesAreSkippedAndSaidSo)
{
    struct Case {
        const char* what;
        QByteArray command, reply;
        QStringList flaggedAfter;
        QString status;
    };
    const Case cases[] = {
        {"a HEAD the server does not have", "HEAD 1", "430 No such article",
         {}, "Flagged article retrieval partly done: no article left flagged.  2 posts fetched.  1 post refused by the "
             "server.  Skipped A: 430 No such article (removed)."},
        {"a BODY the server does not have", "BODY 4", "423 No such article number in this group",
         {}, "Flagged article retrieval partly done: no article left flagged.  2 posts fetched.  1 post refused by the "
             "server.  Skipped C: 423 No such article number in this group (removed)."},
        {"a BODY refused with a code that ends nothing", "BODY 2", "420 No current article",
         {"B (01/02)", "B (02/02)"}, "Flagged article retrieval partly done: 2 articles left flagged.  2 posts fetched.  1 post refused by the "
         "server.  Skipped B (01/02): 420 No current article (left flagged)."},
        {"a group the server does not have", "GROUP alt.a", "411 No such group alt.a",
         {}, "Flagged article retrieval partly done: no article left flagged.  1 post fetched.  2 posts refused by the "
             "server.  The last: Skipped B (01/02): 411 No such group alt.a (removed)."},
        {"a refusal that ends the conversation", "BODY 2", "502 Access denied",
         {"B (01/02)", "B (02/02)", "C"}, "News server refused access."},
    };
    for (const Case& c : cases) {
        BodyBed t;
        t.bed.serveGroup("alt.a", 1, 99);
        t.bed.serveGroup("alt.z", 1, 99);
        t.flag("alt.a", 1, "A");
        t.flag("alt.a", 2, "B (01/02)");
        t.flag("alt.a", 3, "B (02/02)");
        t.flag("alt.z", 4, "C");
        t.bed.server.on(c.command, c.reply + "\r\n");
        t.serve(1, "A", {"begin 644 a", "MA"});
        t.serve(2, "B (1/2)", {"begin 644 b", "MB1"});
        t.serve(3, "B (2/2)", {"MB2"});
        t.serve(4, "C", {"begin 644 c", "MC"});
        t.p.bodyCommands.mnuRetrieveArticles_Click();
        EXPECT_EQ(t.rows(), c.flaggedAfter) << c.what;
        EXPECT_EQ(t.p.status.articleStatus(), c.status) << c.what;
        // Whatever came after the refusal, no post's lines went into another's file.
        for (const QString& name : t.workingFiles().filter(".uue")) {
            const QByteArray text = t.file(name);
            EXPECT_TRUE(text == "begin 644 a\r\nMA\r\n" || text == "begin 644 b\r\nMB1\r\nMB2\r\n"
                        || text == "begin 644 c\r\nMC\r\n")
                << c.what << ": " << text.constData();
        }
        EXPECT_FALSE(t.workingFiles().contains("in3.uue")) << c.what;
        t.expectIdle();
    }
}

TEST(Bodies, CommandsGoOutAheadOfTheReplies)
{
    BodyBed t;
    t.p.bodies.pipelineDepth = 4;
    t.bed.serveGroup("alt.a", 1, 99);
    // The first HEAD's reply is held back; meanwhile the next commands arrive, as many as may be ahead.
    t.bed.server.on("HEAD 1", ScriptedNntpServer::Reply{
                                  {ScriptedNntpServer::multiLine("221 1 <1@x> head", {"Subject: Post"})}, 300});
    for (qint64 n = 1; n <= 6; ++n) {
        t.flag("alt.a", n, "Post " + QString::number(n));
        t.serve(n, "Post", {"begin 644 p", "M" + QByteArray::number(n)});
    }
    qsizetype receivedMeanwhile = 0;
    QTimer::singleShot(150, [&] { receivedMeanwhile = t.bed.server.commands.size(); });

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    // The GROUP's reply came at once and made room for one more.
    EXPECT_EQ(receivedMeanwhile, t.p.bodies.pipelineDepth + 1);
    EXPECT_EQ(t.bed.server.commands.size(), 1 + 2 * 6);
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(t.file(QString("in%1.uue").arg(n)), "begin 644 p\r\nM" + QByteArray::number(n) + "\r\n");
}

TEST(Bodies, TheNameOfTheFileComesFromTheLastSubjectOrFileNameLine)
{
    struct Case {
        QList<QByteArray> headers;  // after From and Subject: Cat cat.jpg
        QByteArray name;
    };
    const Case cases[] = {
        {{}, "CAT.JPG"},
        {{"Content-Disposition: attachment; filename=\"dog.gif\""}, "dog.gif"},
        {{"Content-Type: image/gif; NAME=x; FileName=\"open quote.gif"}, "open quote.gif"},
        {{"Content-Disposition: attachment; filename=plain.png; size=4"}, "plain.png"},
        {{"X-Info: filename=\"../../../etc/evil.sh\""}, "evil.sh"},
        {{"X-Info: filename=\"..\""}, "file1.tmp"},
        {{"Content-Disposition: attachment; filename=\"dog.gif\"", "Subject: again bird.jpg"}, "BIRD.JPG"},
    };
    for (const Case& c : cases) {
        BodyBed t;
        t.bed.serveGroup("alt.a", 1, 9);
        t.flag("alt.a", 1, "Cat cat.jpg");
        t.serve(1, "Cat cat.jpg", {"begin 644 x", "M1"}, c.headers);
        t.p.bodyCommands.mnuRetrieveArticles_Click();
        // Its MIME fields follow its three lines.
        const QByteArray hdr = t.file("in1.hdr");
        EXPECT_TRUE(hdr.startsWith(c.name + "\r\nalt.a\r\nCat cat.jpg\r\n")) << hdr.constData();
    }
}

namespace {

// The lines of one yEnc part as posted; the data lines hold bytes of every
// kind, among them some that look like other things.
QList<QByteArray> yencPart(int part, int total, const QByteArray& name, const QList<QByteArray>& data)
{
    QList<QByteArray> lines{"=ybegin part=" + QByteArray::number(part) + " total=" + QByteArray::number(total)
                                + " line=128 size=999 name=" + name,
                            "=ypart begin=" + QByteArray::number(part * 100 - 99) + " end="
                                + QByteArray::number(part * 100)};
    lines += data;
    lines.append("=yend size=100 part=" + QByteArray::number(part) + " pcrc32=0000000" + QByteArray::number(part));
    return lines;
}

QByteArray crlf(const QList<QList<QByteArray>>& parts)
{
    QByteArray text;
    for (const QList<QByteArray>& lines : parts)
        for (const QByteArray& line : lines)
            text += line + "\r\n";
    return text;
}

}  // namespace

TEST(Bodies, AYencPostGoesIntoOneWorkingFileWithEveryLineOfItsPartsInOrder)
{
    BodyBed t;
    t.p.bodies.fileNameOf = [](const QString& subject) { return ParseSubjectFile(SubjectFileMode::Cleanup, subject); };
    t.bed.serveGroup("alt.y", 1, 9);
    const QList<QByteArray> data1{QByteArray("\x01\x7f\x80\xfe\xff=}=@=J=M\t x", 16), "--- cut here ---",
                                  "begin 644 not-a-uue", ".starts with a dot", ".."};
    const QList<QByteArray> data2{"/9 looks like a start", QByteArray("\xc3\xa9\xe2\x80\x99 ~", 7), "CUT HERE"};
    const QList<QByteArray> part1 = yencPart(1, 2, "beach.jpg", data1);
    const QList<QByteArray> part2 = yencPart(2, 2, "beach.jpg", data2);
    t.flag("alt.y", 1, "My holiday \"beach.jpg\" yEnc (01/02)");
    t.flag("alt.y", 2, "My holiday \"beach.jpg\" yEnc (02/02)");
    t.serve(1, "My holiday \"beach.jpg\" yEnc (1/2)", QList<QByteArray>{"Posted with care.", ""} + part1);
    t.serve(2, "My holiday \"beach.jpg\" yEnc (2/2)", QList<QByteArray>{"text after the first part"} + part2);

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(t.bed.server.commands, (QList<QByteArray>{"GROUP alt.y", "HEAD 1", "BODY 1", "BODY 2"}));
    // The text before the first =ybegin is left out, as before a begin line;
    // a later part is written from its first line on.
    EXPECT_EQ(t.file("in1.uue"), crlf({part1, {"text after the first part"}, part2}));
    EXPECT_EQ(t.file("in1.hdr"), "beach.jpg\r\nalt.y\r\nMy holiday \"beach.jpg\" yEnc (01/02)\r\n");
    EXPECT_TRUE(t.rows().isEmpty());
    EXPECT_EQ(t.p.status.articleStatus(), "Flagged article retrieval complete.");
}

// Text after a block's =yend is read as any body text again.
TEST(Bodies, AfterAYencBlockCutHereLinesAreLeftOutAgain)
{
    BodyBed t;
    t.bed.serveGroup("alt.y", 1, 9);
    t.flag("alt.y", 1, "A");
    t.serve(1, "A", {"=ybegin line=128 size=2 name=a.bin", "cut here", "=yend size=2", "--- CUT HERE ---", "bye"});
    t.p.bodyCommands.mnuRetrieveArticles_Click();
    EXPECT_EQ(t.file("in1.uue"), "=ybegin line=128 size=2 name=a.bin\r\ncut here\r\n=yend size=2\r\nbye\r\n");
}

// The =ybegin line names the file when the header does not, as a plain file name.
TEST(Bodies, APostWhoseHeaderNamesNoFileIsNamedByItsYencBeginLine)
{
    struct Case {
        QByteArray subject;
        QList<QByteArray> headers;
        QByteArray begin;
        QByteArray name;
    };
    const Case cases[] = {
        {"Holiday archive (1/2)", {}, "=ybegin part=1 total=2 line=128 size=9 name=holiday.part1.rar",
         "holiday.part1.rar"},
        {"Holiday archive (1/2)", {}, "=ybegin part=1 line=128 size=9 name=../../evil dir/x y.rar", "x y.rar"},
        {"Holiday archive (1/2)", {}, "=ybegin part=1 line=128 size=9 name=..", "file1.tmp"},
        {"Holiday archive (1/2)", {}, "=ybegin part=1 line=128 size=9", "file1.tmp"},
        {"Nice cat.jpg (1/2)", {}, "=ybegin part=1 line=128 size=9 name=other.jpg", "CAT.JPG"},  // the header's name stays
        {"Holiday archive (1/2)", {"Content-Disposition: attachment; filename=\"set.rar\""},
         "=ybegin part=1 line=128 size=9 name=other.rar", "set.rar"},
    };
    for (const Case& c : cases) {
        BodyBed t;
        t.bed.serveGroup("alt.y", 1, 9);
        t.flag("alt.y", 1, "Post (01/02)");
        t.flag("alt.y", 2, "Post (02/02)");
        t.serve(1, c.subject, {c.begin, "=ypart begin=1 end=4", "abcd", "=yend size=4 part=1"}, c.headers);
        t.serve(2, c.subject, {"=ybegin part=2 line=128 size=9 name=second.rar", "efgh", "=yend size=4 part=2"});
        t.p.bodyCommands.mnuRetrieveArticles_Click();
        // The header's MIME fields follow its three lines.
        const QByteArray mime = c.headers.isEmpty() ? QByteArray() : c.headers.join("\r\n") + "\r\n";
        EXPECT_EQ(t.file("in1.hdr"), c.name + "\r\nalt.y\r\nPost (01/02)\r\n" + mime) << c.begin.constData();
        EXPECT_TRUE(t.file("in1.uue").startsWith(c.begin + "\r\n")) << c.begin.constData();
    }
}

// A MIME post's header fields go to its header file, unfolded; its body is
// its data from the first line, as it is when MIME fields open the body.
TEST(Bodies, AMimePostKeepsItsFieldsAndEveryLineOfItsBody)
{
    struct Case {
        const char* what;
        QList<QByteArray> headers;
        QList<QByteArray> body;
        QByteArray kept;  // the .hdr's lines after its first three
        QByteArray uue;
    };
    const QList<QByteArray> multipart{"This is a MIME message.", "--b", "Content-Type: image/gif; name=a.gif",
                                      "Content-Transfer-Encoding: base64", "", "R0lGODlh", "--b--"};
    const Case cases[] = {
        {"coded data",
         {"MIME-Version: 1.0", "Content-Type: multipart/mixed;", "\tboundary=\"b\"", "X-Other: 1"},
         multipart,
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n",
         multipart.join("\r\n") + "\r\n"},
        {"fields in the body",
         {},
         {"MIME-Version: 1.0", "Content-Type: image/gif; name=a.gif", "Content-Transfer-Encoding: base64", "",
          "R0lGODlh"},
         "",
         "MIME-Version: 1.0\r\nContent-Type: image/gif; name=a.gif\r\nContent-Transfer-Encoding: "
         "base64\r\n\r\nR0lGODlh\r\n"},
        {"plain text: its preamble is no data",
         {"MIME-Version: 1.0", "Content-Type: text/plain", "Content-Transfer-Encoding: 8bit"},
         {"A picture:", "", "begin 644 a.gif", "M1", "end"},
         "MIME-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n",
         "begin 644 a.gif\r\nM1\r\nend\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyBed t;
        t.p.settings.LineMinimum = "0";
        t.bed.serveGroup("alt.m", 1, 9);
        t.flag("alt.m", 1, "Post");
        t.serve(1, "Post", c.body, c.headers);
        t.p.bodyCommands.mnuRetrieveArticles_Click();
        EXPECT_EQ(t.file("in1.hdr"), "file1.tmp\r\nalt.m\r\nPost\r\n" + c.kept);
        EXPECT_EQ(t.file("in1.uue"), c.uue);
    }
}

// The rows a post takes are those the multi-part sensing judged as one post:
// a file number [k/n] of a set never makes the first file's post n rows long.
TEST(Bodies, EachFileOfAYencSetIsAPostOfItsOwn)
{
    BodyBed t;
    t.bed.serveGroup("alt.y", 1, 9);
    const QStringList subjects{"[01/05] - \"a.bin\" yEnc (01/02)", "[01/05] - \"a.bin\" yEnc (02/02)",
                               "[02/05] - \"b.bin\" yEnc (01/02)", "[02/05] - \"b.bin\" yEnc (02/02)",
                               "[03/05] - \"c.bin\" yEnc (01/03)", "[03/05] - \"c.bin\" yEnc (03/03)"};
    for (int i = 0; i < subjects.size(); ++i) {
        sql::exec(t.p.databases.ArticlesDb(),
                  "INSERT INTO Articles (NewsGroup, Subject, ArticleNumber, Download, ByteSize, Lines, AllParts) "
                  "VALUES ('alt.y', ?, ?, 'N', 4000, '100', 0)",
                  {subjects[i], i + 1});
        t.serve(i + 1, subjects[i].toUtf8(),
                {"=ybegin part=" + QByteArray::number(i + 1) + " name=x", "data " + QByteArray::number(i + 1), "=yend"});
    }
    t.p.cleanup.SkipPartialPosts();
    sql::exec(t.p.databases.ArticlesDb(), "UPDATE Articles SET Download = 'Y' WHERE AllParts = 1");
    ASSERT_EQ(t.rows("Y"), subjects.first(4));  // c.bin lacks its second part

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(t.bed.server.commands, (QList<QByteArray>{"GROUP alt.y", "HEAD 1", "BODY 1", "BODY 2", "HEAD 3",
                                                        "BODY 3", "BODY 4"}));
    EXPECT_EQ(t.file("in1.uue"), "=ybegin part=1 name=x\r\ndata 1\r\n=yend\r\n=ybegin part=2 name=x\r\ndata 2\r\n=yend\r\n");
    EXPECT_EQ(t.file("in2.uue"), "=ybegin part=3 name=x\r\ndata 3\r\n=yend\r\n=ybegin part=4 name=x\r\ndata 4\r\n=yend\r\n");
    EXPECT_EQ(t.rows("N"), subjects.mid(4));
}

// The decoder gets each finished post, whole: in memory when its working
// files would be deleted after decoding, else in its working file.
TEST(Bodies, EachFinishedPostIsDecodedWhenAutomaticDecodingIsOn)
{
    BodyBed t;
    t.bed.serveGroup("alt.a", 1, 9);
    t.serve(1, "A a.jpg", {"begin 644 a", "M1"});
    t.serve(2, "A a.jpg", {"M2", "end"});
    t.serve(3, "B b.jpg", {"begin 644 b", "M3", "end"});
    const auto flagAll = [&] {
        t.flag("alt.a", 1, "A (01/02)");
        t.flag("alt.a", 2, "A (02/02)");
        t.flag("alt.a", 3, "B");
    };
    QStringList decoded;  // in the order they were recorded
    t.p.bodies.decodeFetched = [&](const FetchedPost& post) -> BodyRetrieval::DecodeJob {
        const QString what = post.announcedName + ":"
                             + (post.inMemory() ? "memory:" + post.data.right(5) : post.workingFile + ":"
                                                                                   + t.file(post.workingFile).right(5));
        return [&decoded, what]() -> BodyRetrieval::DecodeFinish {
            return [&decoded, what] {
                decoded.append(what);
                return Outcome{};
            };
        };
    };

    flagAll();
    t.p.options.setChecked(Options::AutoDecode, false);
    t.p.bodyCommands.mnuRetrieveArticles_Click();
    EXPECT_TRUE(decoded.isEmpty());
    EXPECT_EQ(t.workingFiles(), (QStringList{"in1.hdr", "in1.uue", "in2.hdr", "in2.uue"}));

    flagAll();
    t.p.options.setChecked(Options::AutoDecode, true);
    t.p.options.setChecked(Options::DecodeDelete, false);
    t.p.bodyCommands.mnuRetrieveArticles_Click();
    decoded.sort();
    EXPECT_EQ(decoded, (QStringList{"A.JPG:in3.uue:end\r\n", "B.JPG:in4.uue:end\r\n"}));

    decoded.clear();
    flagAll();
    t.p.options.setChecked(Options::DecodeDelete, true);
    t.p.bodyCommands.mnuRetrieveArticles_Click();
    decoded.sort();
    EXPECT_EQ(decoded, (QStringList{"A.JPG:memory:end\r\n", "B.JPG:memory:end\r\n"}));
    EXPECT_EQ(t.workingFiles().size(), 8) << "no working file for a post decoded from memory";

    flagAll();
    t.p.bodyCommands.mnuReadAll_Click();  // nothing to decode in read mode
    EXPECT_EQ(decoded.size(), 2);
}

// An article that never came whole stays flagged, with no working file left
// of its post; the next run fetches the post whole.
TEST(Bodies, AServerThatDropsInsideABodyLeavesThePostFlagged)
{
    BodyBed t;
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A");
    t.flag("alt.a", 2, "B (01/02)");
    t.flag("alt.a", 3, "B (02/02)");
    t.serve(1, "A", {"begin 644 a", "M1"});
    t.serve(2, "B", {"begin 644 b", "M2"});
    t.bed.server.on("BODY 3", ScriptedNntpServer::Reply{{"222 3 <3@x> body\r\nM3\r\n"}, 0, true});
    t.bed.server.on("BODY 3", ScriptedNntpServer::multiLine("222 3 <3@x> body", {"M3", "end"}));

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(t.rows(), (QStringList{"B (01/02)", "B (02/02)"}));
    EXPECT_EQ(t.workingFiles(), (QStringList{"in1.hdr", "in1.uue"}));
    EXPECT_EQ(t.p.status.articleStatus(), "News server connection has been lost");
    t.expectIdle();

    t.bed.server.commands.clear();
    t.p.bodyCommands.mnuRetrieveArticles_Click();
    EXPECT_EQ(t.bed.server.commands, (QList<QByteArray>{"GROUP alt.a", "HEAD 2", "BODY 2", "BODY 3"}));
    EXPECT_EQ(t.file("in2.uue"), "begin 644 b\r\nM2\r\nM3\r\nend\r\n");
    EXPECT_TRUE(t.rows().isEmpty());
    EXPECT_EQ(t.p.status.articleStatus(), "Flagged article retrieval complete.");
}

TEST(Bodies, ALinkDroppedInsideABodyIsRedialledAndThePostFetchedAgain)
{
    AnsweringDialUp dialUp;
    BodyBed t(dialUp);
    t.p.dialUp.RasConnected = true;
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A (01/02)");
    t.flag("alt.a", 2, "A (02/02)");
    t.serve(1, "A", {"begin 644 a", "M1"});
    t.bed.server.on("BODY 2", ScriptedNntpServer::Reply{{"222 2 <2@x>\r\nM2\r\n"}, 0, true});
    t.bed.server.on("BODY 2", ScriptedNntpServer::multiLine("222 2 <2@x>", {"M2", "end"}));

    t.p.bodyCommands.mnuRetrieveArticles_Click();
    ASSERT_TRUE(waitUntil([&] {
        // Each run's command connects, then body retrieval's own connection takes over.
        return t.bed.server.connections == 4 && t.p.connection.ActiveOperation == Operation::None
               && !t.p.connection.isConnected();
    }));
    EXPECT_EQ(dialUp.dials, 1);
    EXPECT_EQ(t.p.status.articleStatus(), "Flagged article retrieval complete.");
    EXPECT_EQ(t.file("in1.uue"), "begin 644 a\r\nM1\r\nM2\r\nend\r\n");
    EXPECT_TRUE(t.rows().isEmpty());
}

// Connections the server refuses are not a dropped link: the run fails with
// the refusal and is not started again over the dial-up link.
TEST(Bodies, ConnectionsRefusedAtLogOnAreNotDialledAgain)
{
    AnsweringDialUp dialUp;
    BodyBed t(dialUp);
    t.p.dialUp.RasConnected = true;
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A");
    t.serve(1, "A", {"begin 644 a", "M1"});
    // The command's own connection is the first; body retrieval's is the second.
    t.bed.server.greetings.insert(2, {{"502 Too many connections\r\n"}, 0, true});

    const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();

    runEventsFor(300);  // a restart would have been queued by now
    EXPECT_EQ(outcome.end, Outcome::End::Failed);
    EXPECT_EQ(dialUp.dials, 0);
    EXPECT_EQ(t.bed.server.connections, 2);
    EXPECT_TRUE(t.p.status.articleStatus().contains("502 Too many connections")) << t.p.status.articleStatus().toStdString();
    EXPECT_EQ(t.rows(), QStringList{"A"});
}

// A post kept in memory that comes after the run failed (here its decoding
// was left by the user) is never dropped with its rows gone: it stays flagged.
TEST(Bodies, APostInMemoryAfterTheRunFailedStaysFlagged)
{
    BodyBed t;
    t.p.options.setChecked(Options::AutoDecode, true);
    t.p.options.setChecked(Options::DecodeDelete, true);
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A");
    t.flag("alt.a", 2, "B");
    t.serve(1, "A", {"begin 644 a", "M1", "end"});
    t.serveHead(2, "B");
    t.bed.server.on("BODY 2", ScriptedNntpServer::chunked(
                                  ScriptedNntpServer::multiLine("222 2 <2@x> body", {"begin 644 b", "M2", "end"}), 8, 40));
    t.p.bodies.decodeFetched = [](const FetchedPost&) -> BodyRetrieval::DecodeJob {
        return []() -> BodyRetrieval::DecodeFinish {
            return [] {
                Outcome left;
                left.failed(QStringLiteral("The disk is full."));
                return left;
            };
        };
    };

    const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(outcome.end, Outcome::End::Failed);
    EXPECT_EQ(t.rows(), QStringList{"B"});
    EXPECT_EQ(outcome.counts.postsFetched, 1);
    EXPECT_EQ(outcome.counts.articlesLeftFlagged, 1);
}

TEST(Bodies, AStopLeavesWhatWasNotFetchedFlagged)
{
    BodyBed t;
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A");
    t.flag("alt.a", 2, "B");
    t.flag("alt.a", 3, "C");
    t.serve(1, "A", {"begin 644 a", "M1"});
    t.serveHead(2, "B");
    t.serve(3, "C", {"begin 644 c", "M3"});
    // B's body comes slowly; the user stops while it comes.
    t.bed.server.on("BODY 2", ScriptedNntpServer::chunked(
                                  ScriptedNntpServer::multiLine("222 2 <2@x>", {"begin 644 b", "M2", "M22"}), 8, 60));
    QObject::connect(&t.p.status, &StatusModel::changed, [&] {
        if (t.p.status.articleStatus() == "Retrieving B")
            QMetaObject::invokeMethod(&t.p.status, [&] { t.p.online.mnuStop_Click(); }, Qt::QueuedConnection);
    });

    const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(t.rows(), (QStringList{"B", "C"}));
    EXPECT_EQ(t.workingFiles(), (QStringList{"in1.hdr", "in1.uue"}));
    EXPECT_EQ(t.p.status.articleStatus(),
              "Flagged article retrieval stopped: 2 articles left flagged.  1 post fetched.");
    EXPECT_EQ(outcome.end, Outcome::End::Stopped);
    EXPECT_EQ(outcome.counts.articlesLeftFlagged, 2);
    t.expectIdle();
}

TEST(Bodies, AnEndlessBodyLineIsCutAndTheRunGoesOn)
{
    BodyBed t;
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A");
    t.flag("alt.a", 2, "B");
    t.serve(1, "A", {"begin 644 a", QByteArray(10 * 1024 * 1024, 'M'), "end"});
    t.serve(2, "B", {"begin 644 b", "M2"});

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    const QByteArray a = t.file("in1.uue");
    EXPECT_EQ(a.size(), 13 + Dispatcher::MaxLineBytes + 2 + 5);
    EXPECT_TRUE(a.endsWith("MMM\r\nend\r\n"));
    EXPECT_EQ(t.file("in2.uue"), "begin 644 b\r\nM2\r\n");
    EXPECT_TRUE(t.rows().isEmpty());
    EXPECT_EQ(t.p.status.articleStatus(), "Flagged article retrieval complete.");
}

TEST(Bodies, OnlyTheSelectedArticlesAreFetchedAndTheOthersStayFlagged)
{
    BodyBed t;
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A");
    t.flag("alt.a", 2, "B");
    t.flag("alt.a", 3, "C");
    t.flag("alt.a", 4, "D", 10, "T");  // left by a selective retrieval that never ended
    t.serve(2, "B", {"begin 644 b", "M2"});
    QStringList listedBefore;
    QObject::connect(&t.p.notifications, &Notifications::flagsChanged, [&] {
        if (t.p.connection.ActiveOperation == Operation::None && listedBefore.isEmpty())
            listedBefore = t.rows();
    });

    t.p.bodyCommands.mnuRetrieveSelArticles_Click({"B"});

    EXPECT_EQ(listedBefore, QStringList{"B"});  // the list showed only the chosen article
    EXPECT_EQ(t.bed.server.commands, (QList<QByteArray>{"GROUP alt.a", "HEAD 2", "BODY 2"}));
    EXPECT_EQ(t.rows(), (QStringList{"A", "C", "D"}));
    EXPECT_TRUE(t.rows("T").isEmpty());
}

TEST(Bodies, LeftOverSelectionMarksAreFetchedWithAllFlaggedArticles)
{
    BodyBed t;
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A");
    t.flag("alt.a", 2, "B", 10, "T");
    t.serve(1, "A", {"begin 644 a", "M1"});
    t.serve(2, "B", {"begin 644 b", "M2"});
    t.p.bodyCommands.mnuRetrieveArticles_Click();
    EXPECT_TRUE(t.rows("Y").isEmpty());
    EXPECT_TRUE(t.rows("T").isEmpty());
    EXPECT_EQ(t.workingFiles().size(), 4);
}

namespace {

struct ReaderSink : ArticleSink {
    QList<Article> shown;
    std::function<void()> afterFirst;
    void showArticle(const Article& article) override
    {
        shown.append(article);
        if (afterFirst)
            std::exchange(afterFirst, nullptr)();
    }
};

}  // namespace

TEST(Bodies, ReadModeShowsTheArticlesInTheReader)
{
    BodyBed t;
    t.bed.serveGroup("alt.t", 1, 9);
    t.flag("alt.t", 1, "First");
    t.flag("alt.t", 2, "Second");
    t.serve(1, "First", {"Hi all,", ".dotted", "caf\xe9 bye"});
    t.serve(2, "Second", {"two"}, {"Date: Sat, 2 Jan 2027 11:36:46 +0000", "Newsgroups: alt.t"});
    ReaderSink sink;
    t.p.articleCollector.setArticleSink(&sink);
    t.p.bodyCommands.mnuReadArticle_Click({"First", "Second"});
    ASSERT_EQ(sink.shown.size(), 2);
    EXPECT_EQ(sink.shown[0].seq, 1);
    EXPECT_EQ(sink.shown[0].subject, "First");
    EXPECT_EQ(sink.shown[0].headers,
              (QList<ArticleHeaderField>{{"From", "poster@example.org"}, {"Subject", "First"}}));
    EXPECT_EQ(sink.shown[0].body, QString::fromUtf8("Hi all,\n.dotted\ncaf\u00e9 bye\n"));  // not UTF-8: Windows-1252
    EXPECT_EQ(sink.shown[1].seq, 2);
    EXPECT_EQ(sink.shown[1].headers,
              (QList<ArticleHeaderField>{{"From", "poster@example.org"},
                                         {"Subject", "Second"},
                                         {"Date", "Sat, 2 Jan 2027 11:36:46 +0000"},
                                         {"Newsgroups", "alt.t"}}));
    EXPECT_EQ(sink.shown[1].body, "two\n");
    EXPECT_TRUE(t.workingFiles().filter(".uue").isEmpty());
    EXPECT_TRUE(t.rows().isEmpty());
    EXPECT_FALSE(t.p.bodies.ReadMode);
}

TEST(Bodies, ClosingTheReaderFetchesTheRestAsBinaries)
{
    BodyBed t;
    t.bed.serveGroup("alt.t", 1, 9);
    t.flag("alt.t", 1, "Hello");
    t.flag("alt.t", 2, "Second");
    t.flag("alt.t", 3, "Third");
    t.slowHeads = {3};  // the third post begins after the reader has closed
    t.serve(1, "Hello", {"Hi all,"});
    t.serve(2, "Second", {"begin 644 s", "M2"});
    t.serve(3, "Third", {"begin 644 t", "M3"});
    ReaderSink sink;
    t.p.articleCollector.setArticleSink(&sink);
    sink.afterFirst = [&] { t.p.bodyCommands.articleReaderClosed(); };

    t.p.bodyCommands.mnuReadAll_Click();

    ASSERT_GE(sink.shown.size(), 1);
    EXPECT_EQ(sink.shown[0].subject, "Hello");
    EXPECT_FALSE(t.workingFiles().contains("in1.uue"));
    // What had not begun to come when the reader closed went to working files.
    EXPECT_TRUE(t.workingFiles().contains("in3.uue"));
    EXPECT_EQ(sink.shown.size() + t.workingFiles().filter(".uue").size(), 3);
    EXPECT_TRUE(t.rows().isEmpty());
}

TEST(Bodies, NothingFlaggedStillConnectsAndCloses)
{
    BodyBed t;
    t.p.bodyCommands.mnuRetrieveArticles_Click();
    EXPECT_EQ(t.bed.server.connections, 1);
    EXPECT_TRUE(t.bed.server.commands.isEmpty());
    EXPECT_EQ(t.p.status.articleStatus(), "Flagged article retrieval complete.");
    t.expectIdle();
}

TEST(Bodies, CalledWithoutAConnectionItClaimsNothing)
{
    BodyBed t;
    t.flag("alt.a", 1, "A");
    const Outcome outcome = t.p.bodies.GetBodies();
    EXPECT_EQ(outcome.end, Outcome::End::Failed);
    EXPECT_EQ(outcome.reasons, QStringList{"Could not establish connection to News Server...."});
    EXPECT_EQ(t.p.status.articleStatus(), "Could not establish connection to News Server....");
    EXPECT_EQ(t.rows(), QStringList{"A"});
    EXPECT_EQ(t.bed.server.connections, 0);
    t.expectIdle();
}

// A disk that fills up while a body is written: the user is told once, the
// connection closes, and the post being written stays flagged with no file
// left of it; what was complete before stays complete.
TEST(Bodies, AFullDiskIsNeverReportedAsComplete)
{
    const SmallDisk mountPoint("2m");
    if (!mountPoint.unavailable().isEmpty())
        GTEST_SKIP() << mountPoint.unavailable().toStdString();
    BodyBed t;
    t.p.settings.DataFileLoc = mountPoint.path();
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A");
    t.flag("alt.a", 2, "B (01/02)");
    t.flag("alt.a", 3, "B (02/02)");
    t.flag("alt.a", 4, "C");
    QList<QByteArray> big;
    for (int i = 0; i < 40000; ++i)  // 2.4 MB: more than the disk holds
        big.append(QByteArray(60, 'M'));
    t.serve(1, "A", {"begin 644 a", "M1"});
    t.serve(2, "B", {"begin 644 b", "M2"});
    t.serve(3, "B", big);
    t.serve(4, "C", {"begin 644 c", "M4"});

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_EQ(t.bed.t.prompter.count(Prompter::programTitle()), 1);
    EXPECT_TRUE(t.bed.t.prompter.lastText().startsWith("Your disk is full."));
    EXPECT_NE(t.p.status.articleStatus(), "Flagged article retrieval complete.");
    EXPECT_EQ(t.rows(), (QStringList{"B (01/02)", "B (02/02)", "C"}));
    EXPECT_EQ(t.workingFiles(), (QStringList{"in1.hdr", "in1.uue"}));
    t.expectIdle();
}

// A status line that names another article than the one asked for answers
// some other command: the post it came for is refused, left flagged and said
// so, and no post is written from another's body.
TEST(Bodies, AReplyThatNamesAnotherArticleRefusesItsPost)
{
    using Replies = QList<std::pair<QByteArray, QByteArray>>;
    struct Case {
        const char* what;
        Replies replies;  // command, exact reply bytes
        QStringList flaggedAfter;
        QString skipped;  // the status said of the refused post
    };
    const Case cases[] = {
        {"a BODY answered for another number",
         {{"BODY 1", "222 2 <2@x> body\r\nbegin 644 b\r\nMB1\r\n.\r\n"}},
         {"A"}, "Skipped A: the server answered with another article: 222 2 <2@x> body"},
        {"the bodies of two parts swapped in the pipeline",
         {{"BODY 2", "222 3 <3@x> body\r\nMB2\r\n.\r\n"}, {"BODY 3", "222 2 <2@x> body\r\nbegin 644 b\r\nMB1\r\n.\r\n"}},
         {"B (01/02)", "B (02/02)"}, "Skipped B (01/02): the server answered with another article: 222 3 <3@x> body"},
        {"a HEAD answered for another number",
         {{"HEAD 2", "221 1 <1@x> head\r\nSubject: A\r\n.\r\n"}},
         {"B (01/02)", "B (02/02)"}, "Skipped B (01/02): the server answered with another article: 221 1 <1@x> head"},
        {"number 0 answers no command that asked by number",
         {{"BODY 1", "222 0 <1@x>\r\nbegin 644 a\r\nMA\r\n.\r\n"}},
         {"A"}, "Skipped A: the server answered with another article: 222 0 <1@x>"},
        {"a status line that names nothing cannot be checked and is taken",
         {{"BODY 1", "222\r\nbegin 644 a\r\nMA\r\n.\r\n"}, {"BODY 4", "222 body follows\r\nbegin 644 c\r\nMC\r\n.\r\n"}},
         {}, ""},
    };
    for (const Case& c : cases) {
        BodyBed t;
        t.slowHeads = {2, 4};
        t.bed.serveGroup("alt.a", 1, 99);
        t.flag("alt.a", 1, "A");
        t.flag("alt.a", 2, "B (01/02)");
        t.flag("alt.a", 3, "B (02/02)");
        t.flag("alt.a", 4, "C");
        for (const auto& [command, reply] : c.replies)
            t.bed.server.on(command, reply);
        t.serve(1, "A", {"begin 644 a", "MA"});  // where no reply of the case's came first
        t.serve(2, "B (1/2)", {"begin 644 b", "MB1"});
        t.serve(3, "B (2/2)", {"MB2"});
        t.serve(4, "C", {"begin 644 c", "MC"});
        const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();
        EXPECT_EQ(t.rows(), c.flaggedAfter) << c.what;
        EXPECT_EQ(outcome.counts.postsRefused, c.flaggedAfter.isEmpty() ? 0 : 1) << c.what;
        EXPECT_EQ(outcome.counts.articlesLeftFlagged, c.flaggedAfter.size()) << c.what;
        if (c.flaggedAfter.isEmpty()) {
            EXPECT_EQ(t.p.status.articleStatus(), "Flagged article retrieval complete.") << c.what;
        } else {
            EXPECT_TRUE(t.statuses.contains(c.skipped)) << c.what << ": " << t.statuses.join(" | ").toStdString();
            EXPECT_EQ(t.p.status.articleStatus(),
                      "Flagged article retrieval partly done: "
                          + (c.flaggedAfter.size() == 1 ? QString("1 article") : QString("2 articles"))
                          + " left flagged.  2 posts fetched.  1 post refused by the server.  " + c.skipped
                          + " (left flagged).")
                << c.what;
        }
        // Every working file holds its own post's lines and nothing else.
        const QStringList own{"begin 644 a\r\nMA\r\n", "begin 644 b\r\nMB1\r\nMB2\r\n", "begin 644 c\r\nMC\r\n"};
        for (const QString& name : t.workingFiles().filter(".uue"))
            EXPECT_TRUE(own.contains(QString::fromLatin1(t.file(name)))) << c.what << ": " << t.file(name).constData();
        EXPECT_EQ(t.workingFiles().filter(".uue").size(), 3 - (c.flaggedAfter.isEmpty() ? 0 : 1)) << c.what;
        t.expectIdle();
    }
}

// A subject's claim of m parts takes only the rows that are its parts by the
// rule the multi-part sensing uses; every other row is a post of its own.
// Flagged by hand (multi-part sensing off), anything can follow a claim.
TEST(Bodies, APostTakesOnlyTheRowsThatAreItsParts)
{
    struct Case {
        const char* what;
        QStringList subjects;              // in the table's order
        QList<QList<int>> posts;           // the rows (1-based) each working file holds
    };
    const Case cases[] = {
        {"a claim of a huge number of parts takes none of the posts after it",
         {"Claim.bin (1/99999999)", "D one", "E two (2/3)", "F three"}, {{1}, {2}, {3}, {4}}},
        {"the parts of a post follow it, the next post starts after them",
         {"X (1/3)", "X (2/3)", "X (3/3)", "Y (1/2)", "Y (2/2)"}, {{1, 2, 3}, {4, 5}}},
        {"a missing part leaves a gap: the post stays one past it",
         {"X (1/3)", "X (3/3)", "Z"}, {{1, 2}, {3}}},
        {"a post whose first part is missing starts at its first part there",
         {"X (2/4)", "X (4/4)", "Z"}, {{1, 2}, {3}}},
        {"the next part of another subject is not this post's",
         {"X (1/2)", "Xylophone (2/2)"}, {{1}, {2}}},
        {"the next file of a numbered set is not the next part",
         {"[1/2] cat.jpg (1/2)", "[2/2] cat.jpg (2/2)"}, {{1}, {2}}},
    };
    for (const Case& c : cases) {
        BodyBed t;
        t.bed.serveGroup("alt.a", 1, 99);
        for (int i = 0; i < c.subjects.size(); ++i) {
            const QByteArray n = QByteArray::number(i + 1);
            t.flag("alt.a", i + 1, c.subjects[i]);
            t.serve(i + 1, c.subjects[i].toUtf8(), {"begin 644 p" + n, "M" + n});
        }
        t.p.bodyCommands.mnuRetrieveArticles_Click();
        for (qsizetype post = 0; post < c.posts.size(); ++post) {
            QByteArray lines;
            for (int row : c.posts[post])
                lines += "begin 644 p" + QByteArray::number(row) + "\r\nM" + QByteArray::number(row) + "\r\n";
            EXPECT_EQ(t.file(QString("in%1.uue").arg(post + 1)), lines) << c.what << ", post " << post + 1;
        }
        EXPECT_EQ(t.workingFiles().filter(".uue").size(), c.posts.size()) << c.what;
        EXPECT_TRUE(t.rows().isEmpty()) << c.what;
    }
}

// A link planted in the data folder under a working file's name, dangling or
// not, is never written through: its number is taken, the post goes to the
// next free one, and nothing is written where the link points.
TEST(Bodies, APlantedLinkIsNeverWrittenThrough)
{
    const char* planted[] = {"in1.uue", "in1.hdr", "in1.x"};
    for (const char* name : planted) {
        for (const bool dangling : {true, false}) {
            BodyBed t;
            const QTemporaryDir elsewhere;
            const QString outside = elsewhere.path() + "/target";
            if (!dangling) {
                QFile f(outside);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            }
            QDir().mkpath(t.dataFolder());
            ASSERT_TRUE(QFile::link(outside, t.dataFolder() + '/' + name));
            t.bed.serveGroup("alt.a", 1, 9);
            t.flag("alt.a", 1, "A");
            t.serve(1, "A", {"begin 644 a", "MA"});

            t.p.bodyCommands.mnuRetrieveArticles_Click();

            EXPECT_EQ(QFileInfo(outside).exists(), !dangling) << name;
            EXPECT_EQ(QFileInfo(outside).exists() ? QFileInfo(outside).size() : 0, 0) << name;
            EXPECT_TRUE(QFileInfo(t.dataFolder() + '/' + name).isSymLink()) << name;
            EXPECT_EQ(t.file("in2.uue"), "begin 644 a\r\nMA\r\n") << name;
            EXPECT_EQ(t.file("in2.hdr"), "file2.tmp\r\nalt.a\r\nA\r\n") << name;
            EXPECT_TRUE(t.rows().isEmpty()) << name;
        }
    }
}

// What a server or a post says reaches the status without control
// characters: no escape sequence of a hostile server reaches the window.
TEST(Bodies, ServerAndPostTextReachTheStatusWithoutControlCharacters)
{
    BodyBed t;
    t.slowHeads = {2};
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A");
    t.flag("alt.a", 2, QString("B\x1b]0;OWNED\x07 post"));
    t.bed.server.on("HEAD 1", "430 \x1b[2J\x1b]0;OWNED\x07\r\n");
    t.serveHead(2, "B");
    t.bed.server.on("BODY 2", ScriptedNntpServer::chunked(
                                  ScriptedNntpServer::multiLine("222 2 <2@x>", {"begin 644 b", "MB", "MB2"}), 8, 60));

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_TRUE(t.statuses.contains("Skipped A: 430 [2J]0;OWNED")) << t.statuses.join(" | ").toStdString();
    EXPECT_TRUE(t.statuses.contains("Retrieving B]0;OWNED post")) << t.statuses.join(" | ").toStdString();
    for (const QString& status : std::as_const(t.statuses)) {
        EXPECT_FALSE(std::any_of(status.begin(), status.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
            << status.toStdString();
    }
}

// A yEnc line may begin with full stops (the byte 4, left unescaped by many
// posters): the server doubles the first, the dispatcher takes it off again,
// and the decoder takes the line as it stands, two dots and all.
TEST(Bodies, AYencLineThatBeginsWithAFullStopDecodesByteForByte)
{
    BodyBed t;
    t.p.options.setChecked(Options::AutoDecode, true);
    QDir().mkpath(t.p.settings.BinaryFileLoc);
    t.bed.serveGroup("alt.a", 1, 9);
    t.serve(1, "\"dot.bin\" yEnc (1/1)",
            {"=ybegin line=128 size=4 name=dot.bin", "..AB", "=yend size=4 crc32=bfc0fc57"});
    t.flag("alt.a", 1, "\"dot.bin\" yEnc (1/1)");

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    QFile decoded(t.p.settings.BinaryFileLoc + "/dot.bin");
    ASSERT_TRUE(decoded.open(QIODevice::ReadOnly)) << t.statuses.join(" / ").toStdString();
    EXPECT_EQ(decoded.readAll(), QByteArray("\x04\x04\x17\x18", 4));
    EXPECT_TRUE(t.rows().isEmpty());
}

// With the data stream logged, what body retrieval's own connections receive is in Data.log too.
TEST(Bodies, TheLoggedStreamHoldsWhatEveryConnectionReceived)
{
    BodyBed t;
    t.p.settings.Connections = 2;
    t.bed.serveGroup("alt.a", 1, 9);
    t.flag("alt.a", 1, "A");
    t.flag("alt.a", 2, "B");
    t.serve(1, "A", {"begin 644 a", "MA1"});
    t.serve(2, "B", {"begin 644 b", "MB1"});
    t.p.connection.dispatcher.setStreamLog(true);

    t.p.bodyCommands.mnuRetrieveArticles_Click();

    QFile log(t.p.settings.programFolder() + "/Data.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    for (const char* line : {"222 1 <1@x> body\r\n", "MA1\r\n", "222 2 <2@x> body\r\n", "MB1\r\n"})
        EXPECT_TRUE(text.contains(line)) << line;
    EXPECT_TRUE(t.rows().isEmpty());
}

// A post of several parts without an article the server lacks (430, 423) is
// fetched from the others and kept apart as damaged, never as a whole file:
// yEnc leaves its parts at their places under the ".damaged" name, uuencode
// (which cannot tell that its middle is gone) the same. Its rows leave the
// table as those of other damaged posts do; the reason names the article,
// and a later decode of its working file still knows it damaged.
TEST(Bodies, APostWithoutAnArticleTheServerLacksIsFetchedDamaged)
{
    struct Case {
        const char* what;
        bool yenc;
        int lackingCode;
        bool decodeNow;  // from memory at once; else the working file is kept
        QString told;
    };
    const Case cases[] = {
        {"yEnc, 430, decoded at once", true, 430, true,
         "Damaged yEnc post: post.bin (1 article no server had: 3; part 2 of 3 is missing)"},
        {"uuencoded, 423, decoded at once", false, 423, true,
         "Damaged uuencoded post: post.bin (1 article no server had: 3)"},
        {"yEnc, working file kept", true, 430, false,
         "Damaged post: P (01/03) (1 article no server had: 3); its working file in1.uue is kept."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyBed t;
        QDir().mkpath(t.p.settings.BinaryFileLoc);
        t.bed.serveGroup("alt.a", 1, 9);
        const QByteArray bytes = tolvane::testing::sampleBytes(3000, 7);
        QList<QList<QByteArray>> bodies;
        if (c.yenc) {
            for (const QByteArray& text : tolvane::testing::yencParts(bytes, "post.bin", 1024))
                bodies.append(text.trimmed().split('\n'));
            for (QList<QByteArray>& body : bodies)
                for (QByteArray& line : body)
                    line = line.trimmed();
        } else {
            QList<QByteArray> lines{"begin 644 post.bin"};
            lines += tolvane::testing::uuLines(bytes);
            lines.append("end");
            const qsizetype third = lines.size() / 3;
            bodies = {lines.mid(0, third), lines.mid(third, third), lines.mid(2 * third)};
        }
        for (int part = 1; part <= 3; ++part)
            t.flag("alt.a", part + 1, QStringLiteral("P (%1/03)").arg(part, 2, 10, QChar('0')));
        t.serve(2, "P (01/03)", bodies[0]);
        t.bed.server.on("BODY 3", QByteArray::number(c.lackingCode) + " No such article\r\n");
        t.serve(4, "P (03/03)", bodies[2]);
        t.p.options.setChecked(Options::AutoDecode, c.decodeNow);
        t.p.options.setChecked(Options::DecodeDelete, true);
        const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();
        EXPECT_EQ(outcome.end, Outcome::End::Partly);
        EXPECT_EQ(outcome.counts.postsFetched, 1);
        EXPECT_EQ(outcome.counts.postsDamaged, 1);
        EXPECT_EQ(outcome.counts.filesDecoded, 0);
        EXPECT_EQ(outcome.counts.articlesLeftFlagged, 0);
        EXPECT_TRUE(t.rows().isEmpty());
        ASSERT_FALSE(outcome.reasons.isEmpty());
        EXPECT_TRUE(outcome.reasons.last().startsWith(c.told)) << outcome.reasons.join(" | ").toStdString();
        const QStringList binaries = QDir(t.p.settings.BinaryFileLoc).entryList(QDir::Files);
        EXPECT_EQ(binaries, c.decodeNow ? QStringList{"post.bin.damaged"} : QStringList()) << binaries.join(' ').toStdString();
        // What came is kept to be decoded again, and stays damaged then.
        EXPECT_EQ(t.workingFiles(), (QStringList{"in1.hdr", "in1.uue"}));
        EXPECT_TRUE(t.file("in1.hdr").endsWith("\r\nMissing-Articles: 3\r\n")) << t.file("in1.hdr").constData();
        const Outcome again = t.p.decoder.decodeWorkingFiles(DecodeMode::OnePost, "in1.uue");
        EXPECT_EQ(again.end, Outcome::End::Partly);
        EXPECT_EQ(again.counts.filesDecoded, 0);
        EXPECT_TRUE(again.reasons.join(' ').contains("1 article no server had: 3")) << again.reasons.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(t.p.settings.BinaryFileLoc + "/post.bin"));
    }
}
