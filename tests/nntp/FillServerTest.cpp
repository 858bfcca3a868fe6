// The body engine against two scripted servers, the main one and the fill
// server: parts asked for by message-id, articles the main server lacks given
// by the fill server into their post's place, and what becomes of them when
// the fill server lacks them too, refuses the log-on or cannot be reached.
#include "base/FetchedPost.h"
#include "decode/DecodeRun.h"
#include "decode/UuEncode.h"
#include "decode/YEncode.h"
#include "nntp/BodyEngine.h"
#include "nntp/BodyRetrieval.h"
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::ScriptedNntpServer;
using tolvane::testing::waitUntil;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// How many of the commands start with `start`.
qsizetype countStarting(const QList<QByteArray>& commands, const QByteArray& start)
{
    return std::count_if(commands.begin(), commands.end(), [&](const QByteArray& c) { return c.startsWith(start); });
}

ServerLogin loginAt(quint16 port)
{
    ServerLogin login;
    login.host = QStringLiteral("127.0.0.1");
    login.port = port;
    login.connectTimeoutMs = 3000;
    login.answerTimeoutMs = 10000;
    return login;
}

// A yEnc file in parts, each a body's lines; part k (from 1) of post `post` is
// article 100 * post + k with the message-id <post.k@x>.
struct YencPost {
    int post = 1;
    QByteArray name;
    QByteArray bytes;
    QList<QList<QByteArray>> bodies;

    YencPost(int post, int parts, qsizetype partSize = 3000) : post(post)
    {
        name = "file" + QByteArray::number(post) + ".bin";
        bytes = tolvane::testing::sampleBytes(parts * partSize - partSize / 3, unsigned(post));
        for (const QByteArray& text : tolvane::testing::yencParts(bytes, name, partSize)) {
            QList<QByteArray> lines = text.split('\n');
            lines.removeLast();
            for (QByteArray& line : lines)
                line.chop(1);  // the CR
            bodies.append(lines);
        }
        bodies.first().prepend("A preamble line before the data.");  // a first part's text is dropped
    }
    qint64 number(int part) const { return 100 * post + part; }
    QByteArray id(int part) const { return "<" + QByteArray::number(post) + "." + QByteArray::number(part) + "@x>"; }
    QByteArray body(int part) const { return "222 0 " + id(part) + " body"; }
    // What its working file holds when every part came: the data lines of each in turn.
    QByteArray data(const QList<int>& without = {}) const
    {
        QByteArray text;
        for (int part = 1; part <= bodies.size(); ++part)
            if (!without.contains(part))
                for (const QByteArray& line : bodies[part - 1])
                    if (!line.startsWith("A preamble"))
                        text += line + "\r\n";
        return text;
    }
    PlannedPost plan(bool byNumber = true) const
    {
        PlannedPost planned;
        planned.group = QStringLiteral("alt.bin");
        for (int part = 1; part <= bodies.size(); ++part)
            planned.parts.append({byNumber ? number(part) : 0,
                                  QStringLiteral("%1 (%2/%3)").arg(QString::fromLatin1(name)).arg(part).arg(bodies.size()),
                                  3000, id(part)});
        return planned;
    }
};

// The engine with its main server and, when asked, a fill server; posts in
// memory or in working files of a folder of their own.
class FillBed {
public:
    FillBed()
    {
        main.on("GROUP alt.bin", "211 1000 1 1000 alt.bin\r\n");
        main.responder = [](const QByteArray& command) -> std::optional<ScriptedNntpServer::Reply> {
            if (command.startsWith("HEAD ") || command.startsWith("BODY "))
                return ScriptedNntpServer::Reply{{"430 No such article\r\n"}};
            return std::nullopt;
        };
        fill.responder = main.responder;
        run.login = loginAt(main.port());
        run.dataFolder = folder.path();
        run.memoryPostBytes = -1;
    }

    // The main server has every part of the post but those in `lacking`; the
    // fill server has those in `filled`.
    void serve(const YencPost& post, const QList<int>& lacking = {}, const QList<int>& filled = {})
    {
        for (int part = 1; part <= post.bodies.size(); ++part) {
            const QByteArray n = QByteArray::number(post.number(part));
            if (!lacking.contains(part)) {
                main.on("BODY " + n, ScriptedNntpServer::multiLine("222 " + n + " " + post.id(part) + " body",
                                                                   post.bodies[part - 1]));
                if (part == 1)
                    main.on("HEAD " + n, ScriptedNntpServer::multiLine("221 " + n + " " + post.id(part) + " head",
                                                                       {"Subject: " + post.name}));
            }
            if (filled.contains(part))
                fill.on("BODY " + post.id(part), ScriptedNntpServer::multiLine(post.body(part), post.bodies[part - 1]));
        }
    }
    void withFill(int connections = 1)
    {
        run.fill = loginAt(fill.port());
        run.fillConnections = connections;
    }
    void inMemory() { run.memoryPostBytes = 1 << 24; }

    // Runs the engine over the posts; the reports by post.
    QMap<qsizetype, PostReport> fetch(const std::vector<PlannedPost>& posts)
    {
        QMap<qsizetype, PostReport> reports;
        bool finished = false;
        engine.start(run, posts, [&](PostReport& r) { reports.insert(r.post, r); }, [](const QString&) {},
                     [&] { finished = true; });
        EXPECT_TRUE(waitUntil([&] { return finished; }, 60000));
        return reports;
    }
    // The data a fetched post's report holds, in memory or in its working file.
    QByteArray dataOf(const PostReport& report) const
    {
        return report.workingFile.isEmpty() ? report.data : fileBytes(folder.path() + '/' + report.workingFile);
    }
    // What decoding makes of it, as body retrieval hands it over.
    DecodedPost decode(const PostReport& report, const QString& binaries)
    {
        QDir().mkpath(binaries);
        const FetchedPost post{report.seq, "stand-in.bin", "alt.bin", "s", report.data, report.workingFile,
                               {}, report.missing};
        return DecodeRun::decodeFetched(post, {binaries, folder.path(), false});
    }

    ScriptedNntpServer main;
    ScriptedNntpServer fill;
    QTemporaryDir folder;
    BodyEngine::Run run;
    BodyEngine engine;
};

}  // namespace

// A post named by message-ids alone needs no group: HEAD and BODY name the
// ids, and a reply that names another article refuses the post.
TEST(FillServer, APostAskedForByMessageIdNeedsNoGroupAndItsRepliesAreChecked)
{
    for (const bool otherArticle : {false, true}) {
        SCOPED_TRACE(otherArticle ? "a reply naming another article" : "replies naming the ids asked for");
        FillBed t;
        const YencPost post(1, 2);
        t.main.on("HEAD " + post.id(1), ScriptedNntpServer::multiLine("221 0 " + post.id(1) + " head", {"Subject: x"}));
        t.main.on("BODY " + post.id(1), ScriptedNntpServer::multiLine(post.body(1), post.bodies[0]));
        const QByteArray second = otherArticle ? "222 0 <other@x> body" : post.body(2);
        t.main.on("BODY " + post.id(2), ScriptedNntpServer::multiLine(second, post.bodies[1]));
        const QMap<qsizetype, PostReport> reports = t.fetch({post.plan(false)});
        EXPECT_EQ(countStarting(t.main.commands, "GROUP"), 0) << t.main.commands.join(' ').toStdString();
        EXPECT_EQ(t.main.commands.mid(0, 3),
                  (QList<QByteArray>{"HEAD " + post.id(1), "BODY " + post.id(1), "BODY " + post.id(2)}));
        const PostReport& report = reports[0];
        if (otherArticle) {
            EXPECT_EQ(report.end, PostReport::End::Refused);
            EXPECT_TRUE(report.otherArticle);
        } else {
            EXPECT_EQ(report.end, PostReport::End::Fetched);
            EXPECT_EQ(t.dataOf(report), post.data());
        }
    }
}

// An article the main server lacks (430 by number, 423, or the first one,
// HEAD included) comes from the fill server, by its message-id, into its
// place: the post is byte for byte what a main server with every article
// gives, in memory and in its working file alike, and decodes whole.
TEST(FillServer, AnArticleTheMainServerLacksComesFromTheFillServerIntoItsPlace)
{
    struct Case {
        const char* what;
        QList<int> lacking;
        bool memory;
    };
    const Case cases[] = {
        {"a middle part, working file", {2}, false},
        {"a middle part, in memory", {2}, true},
        {"the first part, its HEAD too, working file", {1}, false},
        {"the first and the last part, in memory", {1, 4}, true},
        {"the last part, working file", {4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillBed t;
        const YencPost post(1, 4);
        t.serve(post, c.lacking, c.lacking);
        t.withFill();
        if (c.memory)
            t.inMemory();
        const QMap<qsizetype, PostReport> reports = t.fetch({post.plan()});
        const PostReport& report = reports[0];
        ASSERT_EQ(report.end, PostReport::End::Fetched);
        EXPECT_EQ(report.fromFill, c.lacking.size());
        EXPECT_TRUE(report.missing.isEmpty());
        EXPECT_EQ(report.workingFile.isEmpty(), c.memory);
        EXPECT_EQ(t.dataOf(report), post.data());
        if (c.lacking.contains(1)) {  // no header came: the row's subject names the post
            EXPECT_EQ(report.subjectLine, "Subject: file1.bin (1/4)");
        }
        EXPECT_EQ(report.yencName, "file1.bin");
        // The fill server is asked for bodies alone, by message-id.
        QList<QByteArray> asked;
        for (const int part : c.lacking)
            asked.append("BODY " + post.id(part));
        QList<QByteArray> commands = t.fill.commands;
        commands.removeAll("QUIT");
        EXPECT_EQ(commands, asked);
        EXPECT_EQ(QDir(t.folder.path()).entryList(QDir::Files), c.memory ? QStringList() : QStringList{"in1.uue"});
        const DecodedPost decoded = t.decode(report, t.folder.path() + "/bin");
        EXPECT_TRUE(decoded.whole) << decoded.damage.toStdString();
        EXPECT_EQ(fileBytes(decoded.path), post.bytes);
    }
}

// The fill server lacks it too, refuses the log-on, or cannot be reached: the
// post comes from the other parts, damaged, its report naming the article;
// the fill server's failure is said once. A post of one part that no server
// has is refused.
TEST(FillServer, AnArticleNoServerHasLeavesItsPostDamagedAndNamesIt)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    struct Case {
        const char* what;
        std::function<void(FillBed&)> arrange;
        QString failure;  // what is said of the fill server
    };
    const Case cases[] = {
        {"no fill server", [](FillBed&) {}, QString()},
        {"the fill server lacks it too", [](FillBed& t) { t.withFill(); }, QString()},
        {"the fill server answers with another article",
         [](FillBed& t) {
             t.withFill();
             t.fill.on("BODY <1.2@x>", ScriptedNntpServer::multiLine("222 0 <other@x> body",
                                                                     {"=ybegin line=128 size=3 name=x", "abc", "=yend"}));
         },
         QString()},
        {"the fill server refuses the log-on",
         [](FillBed& t) {
             t.withFill();
             t.run.fill->authorize = true;
             t.run.fill->userName = "u";
             t.run.fill->password = "wrong";
             t.fill.on("AUTHINFO USER u", "381 Password required\r\n");
             t.fill.on("AUTHINFO PASS wrong", "481 Authentication failed\r\n");
         },
         "The fill server 127.0.0.1: "},
        {"the fill server hangs up inside the body",
         [](FillBed& t) {
             t.withFill();
             ScriptedNntpServer::Reply cut{{"222 0 <1.2@x> body\r\n=ybegin part=2 total=3 line=128 size=8000 name=x\r\n"}};
             cut.closeAfter = true;
             t.fill.on("BODY <1.2@x>", cut);
         },
         "The fill server 127.0.0.1: "},
        {"the fill server sends an article without end",
         [](FillBed& t) {
             t.withFill();
             const QByteArray line = QByteArray(126, 'y') + "\r\n";
             t.fill.on("BODY <1.2@x>", ScriptedNntpServer::Reply{{"222 0 <1.2@x> body\r\n" + line.repeated(530000)}});
         },
         "The fill server 127.0.0.1: it sent an article of more than 64 MB"},
        {"the fill server cannot be reached",
         [closedPort](FillBed& t) {
             t.withFill();
             t.run.fill->port = closedPort;
         },
         "The fill server 127.0.0.1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillBed t;
        const YencPost post(1, 3);
        const YencPost single(2, 1);
        const YencPost other(3, 2);
        t.serve(post, {2});
        t.serve(single, {1});
        t.serve(other, {1, 2});  // every part missing
        c.arrange(t);
        const QMap<qsizetype, PostReport> reports = t.fetch({post.plan(), single.plan(), other.plan()});
        const PostReport& damaged = reports[0];
        ASSERT_EQ(damaged.end, PostReport::End::Fetched);
        EXPECT_EQ(damaged.missing, QStringList{"<1.2@x>"});
        EXPECT_EQ(damaged.fromFill, 0);
        EXPECT_EQ(t.dataOf(damaged), post.data({2}));
        const DecodedPost decoded = t.decode(damaged, t.folder.path() + "/bin");
        EXPECT_FALSE(decoded.whole);
        EXPECT_TRUE(decoded.damage.startsWith("1 article no server had: <1.2@x>")) << decoded.damage.toStdString();
        EXPECT_TRUE(decoded.path.endsWith("file1.bin.damaged")) << decoded.path.toStdString();
        for (const qsizetype refused : {1, 2}) {
            EXPECT_EQ(reports[refused].end, PostReport::End::Refused);
            EXPECT_EQ(reports[refused].refusal, 430);
        }
        // Nothing is left of the refused posts.
        EXPECT_EQ(QDir(t.folder.path()).entryList({"in*"}, QDir::Files), QStringList{"in1.uue"});
        if (c.failure.isEmpty())
            EXPECT_TRUE(t.engine.fillFailure().isEmpty()) << t.engine.fillFailure().toStdString();
        else
            EXPECT_TRUE(t.engine.fillFailure().startsWith(c.failure)) << t.engine.fillFailure().toStdString();
    }
}

// Many articles missing on the main server's one connection go to the fill
// server's two, opened as they are first needed (the first greets late, so
// the second is needed too): every post is whole, each article asked once.
// A fill connection refused while the other goes on leaves the work to it.
TEST(FillServer, TheFillServerTakesManyArticlesOverItsOwnConnections)
{
    for (const bool secondRefused : {false, true}) {
        SCOPED_TRACE(secondRefused ? "the second fill connection refused" : "both fill connections at work");
        FillBed t;
        t.fill.greetings[1] = ScriptedNntpServer::Reply{{"200 Fill server ready\r\n"}, 300};
        if (secondRefused)
            t.fill.greetings[2] = ScriptedNntpServer::Reply{{"502 Too many connections\r\n"}};
        std::vector<PlannedPost> plan;
        QList<YencPost> posts;
        for (int k = 1; k <= 8; ++k) {
            posts.append(YencPost(k, 3));
            t.serve(posts.last(), {2, 3}, {2, 3});
            plan.push_back(posts.last().plan());
        }
        t.serve(YencPost(9, 2));  // a post the main server has whole
        plan.push_back(YencPost(9, 2).plan());
        t.withFill(2);
        const QMap<qsizetype, PostReport> reports = t.fetch(plan);
        EXPECT_EQ(t.fill.connections, 2);
        EXPECT_EQ(t.fill.commandsOn.value(2).isEmpty(), secondRefused);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(reports[k].end, PostReport::End::Fetched) << k;
            EXPECT_EQ(reports[k].fromFill, 2) << k;
            EXPECT_EQ(t.dataOf(reports[k]), posts[k].data()) << k;
            EXPECT_EQ(t.fill.commands.count("BODY " + posts[k].id(2)), 1) << k;
        }
        EXPECT_EQ(reports[8].fromFill, 0);
        EXPECT_EQ(countStarting(t.fill.commands, "GROUP") + countStarting(t.fill.commands, "HEAD"), 0);
        EXPECT_TRUE(t.engine.fillFailure().isEmpty()) << t.engine.fillFailure().toStdString();
    }
}

// A fill server that is not needed is never connected to.
TEST(FillServer, TheFillServerIsOpenedOnlyWhenAnArticleIsNeeded)
{
    FillBed t;
    const YencPost post(1, 2);
    t.serve(post);
    t.withFill(2);
    const QMap<qsizetype, PostReport> reports = t.fetch({post.plan()});
    EXPECT_EQ(reports[0].end, PostReport::End::Fetched);
    EXPECT_EQ(t.fill.connections, 0);
}

// What the fill server gave is told with the run's end, a complete one too.
TEST(FillServer, TheStatusTellsHowManyArticlesTheFillServerGave)
{
    Outcome complete;
    complete.counts.postsFetched = 2;
    complete.counts.articlesFromFill = 3;
    EXPECT_EQ(BodyRetrieval::bodiesStatusText(complete),
              "Flagged article retrieval complete.  3 articles from the fill server.");
    Outcome partly = complete;
    partly.counts.articlesFromFill = 1;
    partly.counts.postsDamaged = 1;
    partly.partly("Damaged post: P (1 article no server had: <a@x>); its working file in1.uue is kept.");
    EXPECT_EQ(BodyRetrieval::bodiesStatusText(partly),
              "Flagged article retrieval partly done: no article left flagged.  2 posts fetched.  1 article from the "
              "fill server.  1 post gave no whole file.  Damaged post: P (1 article no server had: <a@x>); its "
              "working file in1.uue is kept.");
}

// While the fill server is asked, the post's working file is held from decode
// runs; a stop then leaves the post, with nothing of it left on disk.
TEST(FillServer, AStopWhileTheFillServerIsAskedLeavesThePost)
{
    FillBed t;
    const YencPost post(1, 3);
    t.serve(post, {2});
    t.fill.on("BODY " + post.id(2), ScriptedNntpServer::Reply{{"222 0 <1.2@x> body\r\n.\r\n"}, 60000});
    t.withFill();
    std::optional<PostReport> report;
    bool finished = false;
    t.engine.start(t.run, {post.plan()}, [&](PostReport& r) { report = r; }, [](const QString&) {},
                   [&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return t.fill.commands.contains("BODY " + post.id(2)); }, 60000));
    EXPECT_TRUE(t.engine.isWriting(1));
    t.engine.stop();
    ASSERT_TRUE(waitUntil([&] { return finished; }, 60000));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->end, PostReport::End::Left);
    EXPECT_FALSE(t.engine.isWriting(1));
    EXPECT_TRUE(t.engine.fillFailure().isEmpty());
    EXPECT_TRUE(QDir(t.folder.path()).entryList(QDir::Files).isEmpty());
}
