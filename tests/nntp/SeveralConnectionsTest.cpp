// Body retrieval over four connections at once against the scripted server:
// a connection that drops or is refused while the others go on, a stop while
// all four are busy, a disk that fills while four posts are written; and
// whether the outcome's counts agree with the disk and the table afterwards.
#include "db/Sql.h"
#include "decode/UuEncode.h"
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::SmallDisk;
using tolvane::testing::ScriptedNntpServer;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList filesIn(const QString& folder, const QString& pattern = QStringLiteral("*"))
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

// A program on four connections with posts on the scripted server: post k is
// file pk.bin, uuencoded, its lines spread over `parts` articles numbered
// from 10 * k on.
class Bed {
public:
    Bed()
    {
        p.settings.Connections = 4;
        p.settings.DataFileLoc = p.settings.programFolder() + "/Data";
        p.settings.BinaryFileLoc = p.settings.programFolder() + "/Binaries";
        bed.serveGroup("alt.bin", 1, 1000);
        QDir().mkpath(p.settings.BinaryFileLoc);
    }

    struct Post {
        QByteArray bytes;
        QList<QList<QByteArray>> bodies;  // the lines of each part
        QByteArray workingFile() const
        {
            QByteArray text;
            for (const QList<QByteArray>& body : bodies)
                for (const QByteArray& line : body)
                    text += line + "\r\n";
            return text;
        }
    };

    static QByteArray name(int k) { return "p" + QByteArray::number(k) + ".bin"; }
    static qint64 article(int k, int part) { return 10 * k + part; }
    static QByteArray bodyReply(qint64 number, const QList<QByteArray>& lines)
    {
        return ScriptedNntpServer::multiLine("222 " + QByteArray::number(number) + " <a@x> body", lines);
    }

    // Flags and serves post k; `slowBodies` sends each body a few bytes at a time.
    void addPost(int k, int parts, qsizetype size, bool slowBodies = false)
    {
        Post post;
        post.bytes = tolvane::testing::sampleBytes(size, unsigned(k));
        QList<QByteArray> lines{"begin 644 " + name(k)};
        for (QByteArray line : tolvane::testing::uuLines(post.bytes, {""}))
            lines.append(line);
        lines.append("end");
        const qsizetype perPart = (lines.size() + parts - 1) / parts;
        for (int part = 0; part < parts; ++part)
            post.bodies.append(lines.mid(part * perPart, part == parts - 1 ? -1 : perPart));
        const QByteArray subject = "Post " + QByteArray::number(k) + " " + name(k);
        for (int part = 1; part <= parts; ++part) {
            const qint64 n = article(k, part);
            const QString row = QString::fromLatin1(subject)
                                + QStringLiteral(" (%1/%2)").arg(part, 2, 10, QChar('0')).arg(parts, 2, 10, QChar('0'));
            sql::exec(p.databases.ArticlesDb(),
                      "INSERT INTO Articles (NewsGroup, Subject, ArticleNumber, Download, ByteSize, Lines, AllParts) "
                      "VALUES ('alt.bin', ?, ?, 'Y', ?, '100', 1)",
                      {row, n, size / parts});
            serveBody(n, post.bodies[part - 1], slowBodies);
        }
        const QByteArray first = QByteArray::number(article(k, 1));
        bed.server.on("HEAD " + first, ScriptedNntpServer::multiLine("221 " + first + " <a@x> head",
                                                                     {"From: poster@example.org", "Subject: " + subject}));
        posts.insert(k, post);
    }

    // The first reply to such a BODY stops halfway and hangs up, its pieces
    // `pauseMs` apart; the next is whole.
    void serveBody(qint64 number, const QList<QByteArray>& lines, bool slow)
    {
        const QByteArray command = "BODY " + QByteArray::number(number);
        const QByteArray whole = bodyReply(number, lines);
        if (const auto cut = cutOnce.constFind(number); cut != cutOnce.constEnd()) {
            QByteArray half = bodyReply(number, lines.mid(0, lines.size() / 2));
            half.chop(3);  // no terminator
            ScriptedNntpServer::Reply first = ScriptedNntpServer::chunked(half, half.size() / 4 + 1, *cut);
            first.closeAfter = true;
            bed.server.on(command, first);
        }
        bed.server.on(command, slow ? ScriptedNntpServer::chunked(whole, 40, 40) : ScriptedNntpServer::Reply{{whole}});
    }

    int times(const QByteArray& command) const { return int(bed.server.commands.count(command)); }

    QStringList flaggedRows()
    {
        QSqlQuery q = sql::exec(p.databases.ArticlesDb(), "SELECT Subject FROM Articles WHERE Download = 'Y'", {});
        QStringList subjects;
        while (q.next())
            subjects.append(q.value(0).toString());
        return subjects;
    }
    bool flagged(int k)
    {
        return !flaggedRows().filter(QRegularExpression(QStringLiteral("^Post %1 ").arg(k))).isEmpty();
    }

    // The posts by the working files that hold them: k by the name on the begin line.
    QHash<int, QByteArray> workingFiles()
    {
        QHash<int, QByteArray> held;
        const QString data = p.settings.DataFileLoc;
        for (const QString& uue : filesIn(data, "in*.uue")) {
            const QByteArray text = fileBytes(data + '/' + uue);
            const qsizetype at = text.indexOf(" p") + 2;
            held.insert(text.mid(at, text.indexOf(".bin") - at).toInt(), text);
        }
        return held;
    }

    // What is on disk and in the table, for any run: a working file (decoding
    // off) or a decoded file for each post fetched, each whole; no working
    // file without its header; the articles left flagged are the rows.
    void expectCountsMatch(const Outcome& outcome)
    {
        const QString data = p.settings.DataFileLoc;
        const QString binaries = p.settings.BinaryFileLoc;
        EXPECT_EQ(filesIn(data, "in*.uue").size(), filesIn(data, "in*.hdr").size()) << filesIn(data).join(' ').toStdString();
        const QHash<int, QByteArray> working = workingFiles();
        for (auto [k, text] : working.asKeyValueRange())
            EXPECT_EQ(text, posts[k].workingFile()) << "the working file of post " << k;
        int decoded = 0;
        for (auto [k, post] : posts.asKeyValueRange()) {
            const QString file = binaries + '/' + QString::fromLatin1(name(k));
            if (QFile::exists(file)) {
                ++decoded;
                EXPECT_EQ(fileBytes(file), post.bytes) << "the decoded file of post " << k;
            }
            if (flagged(k))
                EXPECT_FALSE(working.contains(k) || QFile::exists(file)) << "post " << k << " is flagged and on disk";
            else
                EXPECT_TRUE(working.contains(k) || QFile::exists(file)) << "post " << k << " left without a file";
        }
        EXPECT_EQ(filesIn(binaries).size(), decoded) << filesIn(binaries).join(' ').toStdString();
        EXPECT_EQ(outcome.counts.filesDecoded, decoded);
        EXPECT_EQ(outcome.counts.postsFetched, decodesOn ? decoded + outcome.counts.postsDamaged : working.size());
        EXPECT_EQ(outcome.counts.articlesLeftFlagged, flaggedRows().size());
    }

    void decodeInMemory()
    {
        decodesOn = true;
        p.options.setChecked(Options::AutoDecode, true);
        p.options.setChecked(Options::DecodeDelete, true);
    }
    void keepWorkingFiles()
    {
        decodesOn = false;
        p.options.setChecked(Options::AutoDecode, false);
    }

    OnlineBed bed;
    Program& p = bed.p();
    QMap<int, Post> posts;
    QHash<qint64, int> cutOnce;  // articles whose first BODY reply is cut off, with the pause between its pieces
    bool decodesOn = false;
};

}  // namespace

// One connection drops inside a body while the others go on: the posts it
// held are fetched again whole by the others, and the run is complete. The
// drop comes early (others still have work) or last (the others are done).
TEST(SeveralConnections, APostCutOffWithItsConnectionIsFetchedAgainWholeByAnother)
{
    struct Case {
        const char* what;
        int dropped;  // the post whose last part is cut off
        int pauseMs;  // between the pieces of the cut reply
        bool decode;
    };
    const Case cases[] = {
        {"early, working files", 1, 1, false},
        {"early, decoded from memory", 1, 1, true},
        {"after the others are done, working files", 8, 150, false},
        {"after the others are done, decoded from memory", 8, 150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bed t;
        c.decode ? t.decodeInMemory() : t.keepWorkingFiles();
        t.cutOnce.insert(Bed::article(c.dropped, 2), c.pauseMs);
        for (int k = 1; k <= 8; ++k)
            t.addPost(k, 2, 3000);

        const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();

        EXPECT_EQ(outcome.end, Outcome::End::Done) << outcome.reasons.join('\n').toStdString();
        EXPECT_EQ(t.times("BODY " + QByteArray::number(Bed::article(c.dropped, 2))), 2);
        EXPECT_EQ(t.times("HEAD " + QByteArray::number(Bed::article(c.dropped, 1))), 2);
        EXPECT_TRUE(t.flaggedRows().isEmpty()) << t.flaggedRows().join('\n').toStdString();
        EXPECT_EQ(outcome.counts.postsFetched, 8);
        EXPECT_EQ(outcome.counts.filesDecoded, c.decode ? 8 : 0);
        EXPECT_EQ(t.p.status.articleStatus(), "Flagged article retrieval complete.  Some connections to the news "
                                              "server ended early, the others went on: News server connection has "
                                              "been lost");
        t.expectCountsMatch(outcome);
    }
}

// The server refuses some connections at their greeting: the others fetch
// everything and the refusal is said once; refused everywhere, the run fails with it.
TEST(SeveralConnections, ARefusedConnectionIsSaidOnceWhileTheOthersFetchEverything)
{
    struct Case {
        QByteArray greeting;
        QList<int> refused;  // server connections; the first is the command's own
        Outcome::End end;
    };
    const Case cases[] = {
        {"502 too many connections", {4}, Outcome::End::Done},
        {"400 service temporarily unavailable", {4}, Outcome::End::Done},
        {"502 too many connections", {2, 3, 4, 5}, Outcome::End::Failed},
        {"400 service temporarily unavailable", {2, 3, 4, 5}, Outcome::End::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greeting.toStdString() + " on " + std::to_string(c.refused.size()));
        Bed t;
        t.keepWorkingFiles();
        for (int k = 1; k <= 8; ++k)
            t.addPost(k, 1, 2000);
        for (int n : c.refused)
            t.bed.server.greetings.insert(n, {{c.greeting + "\r\n"}, 0, true});

        const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();

        EXPECT_EQ(t.bed.server.connections, 5);
        const QString said = QStringLiteral("The news server refused the connection (\"%1\").")
                                 .arg(QString::fromLatin1(c.greeting));
        EXPECT_EQ(outcome.end, c.end);
        if (c.end == Outcome::End::Done) {
            EXPECT_TRUE(t.flaggedRows().isEmpty());
            EXPECT_EQ(t.p.status.statusLine().count(said), 1) << t.p.status.statusLine().toStdString();
            EXPECT_TRUE(t.p.status.statusLine().startsWith("Flagged article retrieval complete."));
            EXPECT_FALSE(outcome.reasons.join(' ').contains(said));
        } else {
            EXPECT_EQ(t.flaggedRows().size(), 8);
            EXPECT_TRUE(outcome.reasons.join(' ').contains(c.greeting)) << outcome.reasons.join('\n').toStdString();
            EXPECT_TRUE(t.p.status.statusLine().contains(c.greeting)) << t.p.status.statusLine().toStdString();
        }
        t.expectCountsMatch(outcome);
    }
}

// The user stops while all four connections are inside slow bodies: nothing
// that did not come whole leaves the table or leaves a working file.
TEST(SeveralConnections, AStopWithFourConnectionsBusyKeepsOnlyWhatCameWhole)
{
    for (const bool decode : {false, true}) {
        SCOPED_TRACE(decode ? "decoded from memory" : "working files");
        Bed t;
        decode ? t.decodeInMemory() : t.keepWorkingFiles();
        t.p.bodies.pipelineDepth = 2;  // each connection holds few posts
        for (int k = 1; k <= 2; ++k)
            t.addPost(k, 1, 1000);
        for (int k = 3; k <= 10; ++k)
            t.addPost(k, 2, 3000, true);
        const auto fourBusy = [&] {
            int busy = 0;
            for (const QList<QByteArray>& commands : t.bed.server.commandsOn)
                busy += std::any_of(commands.begin(), commands.end(),
                                    [](const QByteArray& c) { return c.startsWith("BODY ") && c.mid(5).toInt() > 30; });
            return busy >= 4;
        };
        bool asked = false;
        QObject::connect(&t.p.status, &StatusModel::changed, [&] {
            if (!asked && fourBusy()) {
                asked = true;
                QMetaObject::invokeMethod(&t.p.status, [&] { t.p.online.mnuStop_Click(); }, Qt::QueuedConnection);
            }
        });

        const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();

        ASSERT_TRUE(asked);
        EXPECT_EQ(outcome.end, Outcome::End::Stopped);
        EXPECT_GE(t.flaggedRows().size(), 8) << "a slow post came whole before the stop";
        EXPECT_TRUE(t.p.status.articleStatus().startsWith(
            QStringLiteral("Flagged article retrieval stopped: %1 articles left flagged.").arg(t.flaggedRows().size())))
            << t.p.status.articleStatus().toStdString();
        t.expectCountsMatch(outcome);
        EXPECT_FALSE(t.p.connection.isConnected());
    }
}

// The disk fills while four posts are written to their working files at
// once: the user is told once, the run is not complete, the posts that did not
// come whole stay flagged, and only whole files are kept. Decoded from memory
// onto a full disk, the posts' rows go (their working files are kept whole
// elsewhere) and no half-written file is left among the decoded ones.
TEST(SeveralConnections, AFullDiskWithFourPostsAtOnceKeepsOnlyWholeFiles)
{
    for (const bool decode : {false, true}) {
        SCOPED_TRACE(decode ? "decoded files" : "working files");
        const SmallDisk disk("3m");
        if (!disk.unavailable().isEmpty())
            GTEST_SKIP() << disk.unavailable().toStdString();
        Bed t;
        decode ? t.decodeInMemory() : t.keepWorkingFiles();
        (decode ? t.p.settings.BinaryFileLoc : t.p.settings.DataFileLoc) = disk.path();
        t.addPost(1, 1, 2000);
        for (int k = 2; k <= 5; ++k)
            t.addPost(k, 2, 1200 * 1000);

        const Outcome outcome = t.p.bodyCommands.mnuRetrieveArticles_Click();

        EXPECT_GE(t.bed.t.prompter.count(Prompter::programTitle()), 1);
        EXPECT_TRUE(t.bed.t.prompter.lastText().startsWith("Your disk is full.")) << t.bed.t.prompter.lastText().toStdString();
        EXPECT_NE(outcome.end, Outcome::End::Done);
        EXPECT_NE(t.p.status.articleStatus(), "Flagged article retrieval complete.");
        if (!decode) {
            EXPECT_EQ(t.bed.t.prompter.count(Prompter::programTitle()), 1);
            EXPECT_FALSE(t.flaggedRows().isEmpty());
        }
        t.expectCountsMatch(outcome);
    }
}
