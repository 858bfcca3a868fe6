// The real INN2 on 127.0.0.1:11919 as the main server, with one article of a
// seeded three-part yEnc post out of its reach, and the scripted server as
// the fill server that has it: the post decodes whole, byte for byte.
#include "base/FetchedPost.h"
#include "decode/DecodeRun.h"
#include "integration/LocalNewsServer.h"
#include "integration/SeedManifest.h"
#include "nntp/BodyEngine.h"
#include "nntp/ReplyLines.h"
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::ScriptedNntpServer;

namespace {

const QString Yenc = QStringLiteral("alt.binaries.tolvane.yenc");

struct SeededPart {
    qint64 number = 0;
    QByteArray messageId;
    QString subject;
};

// The parts of a seeded file, in order, as the seeder's manifest gives them.
QList<SeededPart> seededParts(const QString& group, const QString& file)
{
    QFile manifest(QStringLiteral(TOLVANE_SOURCE_DIR "/tests/integration/inn2/seed-manifest.tsv"));
    EXPECT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<int, SeededPart> parts;
    while (!manifest.atEnd()) {
        const QStringList f = QString::fromUtf8(manifest.readLine()).trimmed().split(u'\t');
        if (f.size() >= 12 && f[0] == group && f[5] == file)
            parts.insert(f[6].toInt(), {f[1].toLongLong(), f[2].toUtf8(), f[4]});
    }
    return parts.values();
}

ServerLogin loginAt(quint16 port)
{
    ServerLogin login;
    login.host = QStringLiteral("127.0.0.1");
    login.port = port;
    login.connectTimeoutMs = 5000;
    login.answerTimeoutMs = 20000;
    return login;
}

// An article's body as the news server keeps it, its lines dot-stuffed no more.
QList<QByteArray> bodyOf(const QByteArray& messageId)
{
    std::atomic<bool> stop = false;
    ServerSession session(loginAt(tolvane::testing::OpenPort), stop);
    EXPECT_EQ(session.open(), QString());
    EXPECT_TRUE(session.send("BODY " + messageId));
    const std::optional<QByteArrayView> status = session.readLine();
    EXPECT_TRUE(status && status->startsWith("222")) << (status ? status->toByteArray().constData() : "none");
    QList<QByteArray> lines;
    while (const std::optional<QByteArrayView> line = session.readLine()) {
        if (isTerminator(*line))
            break;
        lines.append(unstuffed(*line).toByteArray());
    }
    session.close();
    return lines;
}

}  // namespace

TEST(FillServerWithInn, AnArticleTheNewsServerLacksComesFromTheFillServer)
{
    ASSERT_TRUE(tolvane::testing::localNewsServerAnswers(tolvane::testing::OpenPort));
    const tolvane::testing::PostedFile trio = tolvane::testing::postedFiles(Yenc).value("trio.bin");
    const QList<SeededPart> seeded = seededParts(Yenc, "trio.bin");
    ASSERT_EQ(seeded.size(), 3);
    ASSERT_EQ(trio.parts, 3);

    PlannedPost post;
    post.group = Yenc;
    for (const SeededPart& part : seeded)
        post.parts.append({part.number, part.subject, 3000, part.messageId});
    post.parts[1].articleNumber = 999999;  // a number the news server has no article for: 423

    ScriptedNntpServer fill;
    const QByteArray missingId = seeded[1].messageId;
    fill.on("BODY " + missingId, ScriptedNntpServer::multiLine("222 0 " + missingId + " body", bodyOf(missingId)));

    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "kept in memory" : "in its working file");
        QTemporaryDir data;
        BodyEngine::Run run;
        run.login = loginAt(tolvane::testing::OpenPort);
        run.fill = loginAt(fill.port());
        run.dataFolder = data.path();
        run.memoryPostBytes = inMemory ? 1 << 24 : -1;
        BodyEngine engine;
        std::optional<PostReport> report;
        bool finished = false;
        engine.start(run, {post}, [&](PostReport& r) { report = r; }, [](const QString&) {}, [&] { finished = true; });
        ASSERT_TRUE(tolvane::testing::waitUntil([&] { return finished; }, 60000));
        ASSERT_TRUE(report);
        ASSERT_EQ(report->end, PostReport::End::Fetched) << report->refusalLine.constData();
        EXPECT_EQ(report->fromFill, 1);
        EXPECT_TRUE(report->missing.isEmpty());
        EXPECT_TRUE(engine.fillFailure().isEmpty());

        const QString binaries = data.path() + "/bin";
        QDir().mkpath(binaries);
        const FetchedPost fetched{report->seq,   "trio.bin",          Yenc, seeded[0].subject,
                                  report->data, report->workingFile, {}, report->missing};
        const DecodedPost decoded = DecodeRun::decodeFetched(fetched, {binaries, data.path(), false});
        ASSERT_TRUE(decoded.whole) << decoded.damage.toStdString() << decoded.reason.toStdString();
        QFile file(decoded.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(bytes.size(), trio.size);
        EXPECT_EQ(tolvane::testing::crc32Text(bytes), trio.crc);
    }
    EXPECT_EQ(fill.commands.count("BODY " + missingId), 2);
    EXPECT_EQ(fill.connections, 2);  // one for each run
}
