// tolvane-batch's run on a program against the scripted news server: what it
// prints and how it ends, judged by what the table holds after the body step.
#include "batch/CommandBed.h"
#include "db/Sql.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedNntpServer;

namespace {

// Three flagged single-part posts of alt.test (articles 1, 2, 3) and the run that fetches them.
struct ThreeFlagged : tolvane::testing::CommandBed {
    ThreeFlagged()
    {
        bed.addGroup("alt.test", true, 3);
        bed.server.on("GROUP alt.test", "211 3 1 3 alt.test\r\n");
        for (int n = 1; n <= 3; ++n)
            flaggedRow(n);
    }
    int bodies()
    {
        BatchCommand command;
        command.bodies = true;
        return run.run(command);
    }
};

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c != u'\n' && c.category() == QChar::Other_Control; });
}

}  // namespace

// A post the server will not give stays flagged: the run says how many and ends with 6.
TEST(HeadlessRun, ARefusedPostLeftFlaggedIsToldAndEndsWithStatusSix)
{
    for (const QByteArray& refusal : {QByteArray("500 What?\r\n"), QByteArray("430 \x1b[2J\x1b]0;OWNED\x07\r\n")}) {
        ThreeFlagged b;
        b.serve(1);
        b.serve(3);
        b.bed.server.on("BODY 2", refusal);

        const int exit = b.bodies();

        EXPECT_EQ(exit, ExitArticlesLeft) << b.shown();
        EXPECT_EQ(b.flagged(), 1) << b.shown();
        EXPECT_EQ(b.run.outcome().of(BatchCommand::Step::Bodies).counts.articlesLeftFlagged, 1);
        EXPECT_TRUE(b.out.contains("1 article left flagged")) << b.shown();
        EXPECT_TRUE(b.err.contains("1 flagged articles were not fetched")) << b.shown();
        EXPECT_FALSE(b.out.contains("completed successfully")) << b.shown();
        EXPECT_TRUE(b.out.contains("2 posts fetched")) << b.shown();
        EXPECT_FALSE(hasControlCharacter(b.out) || hasControlCharacter(b.err)) << b.shown();
    }
}

// The refusal line of a server reaches the terminal without its escape sequences.
TEST(HeadlessRun, ARefusalLineIsPrintedWithoutItsControlCharacters)
{
    ThreeFlagged b;
    b.bed.server.on("GROUP alt.owned", "411 \x1b[2J\x1b]0;OWNED\x07\r\n");
    BatchCommand command;
    command.subscribe = QStringList{"alt.owned"};

    EXPECT_EQ(b.run.run(command), ExitStepFailed) << b.shown();
    EXPECT_TRUE(b.err.contains("does not carry the group alt.owned (it answered \"411 [2J]0;OWNED\")")) << b.shown();
    EXPECT_FALSE(hasControlCharacter(b.out) || hasControlCharacter(b.err)) << b.shown();
}

// systemctl stop in the middle of the body step: stopped, with the count left.
TEST(HeadlessRun, ASignalInTheBodyStepIsToldAsAStopWithTheArticlesLeft)
{
    ThreeFlagged b;
    b.serve(1);
    b.serve(3);
    const auto served = b.bed.server.responder;
    b.bed.server.responder = [&](const QByteArray& command) -> std::optional<ScriptedNntpServer::Reply> {
        if (command == "BODY 2")
            QTimer::singleShot(0, [&] { b.run.stop(SIGTERM); });  // and no answer
        return command == "BODY 2" ? std::optional(ScriptedNntpServer::Reply{}) : served(command);
    };

    const int exit = b.bodies();

    EXPECT_EQ(exit, 128 + SIGTERM) << b.shown();
    const qint64 left = b.flagged();
    EXPECT_GE(left, 1);
    EXPECT_TRUE(b.out.contains(QString("%1 articles left flagged; stopped.").arg(left))) << b.shown();
    EXPECT_TRUE(b.err.contains("stopped by signal 15")) << b.shown();
}

// An interrupted "Retrieve Selected" left its 'T' marks: they are flagged
// articles, and the body step fetches them with the others.
TEST(HeadlessRun, TheBodyStepFetchesTheArticlesASelectiveRetrievalLeftMarked)
{
    ThreeFlagged b;
    sql::exec(b.p.databases.ArticlesDb(), "UPDATE Articles SET Download = 'T' WHERE ArticleNumber <> 1");
    for (int n = 1; n <= 3; ++n)
        b.serve(n);

    const int exit = b.bodies();

    EXPECT_EQ(exit, ExitSuccess) << b.shown();
    EXPECT_EQ(b.bed.value(Databases::Articles, "SELECT COUNT(*) FROM Articles").toLongLong(), 0) << b.shown();
    EXPECT_TRUE(b.bed.server.commands.contains("BODY 3")) << b.shown();
    EXPECT_TRUE(b.out.contains("Bodies: 3 posts fetched.")) << b.shown();
}

// Without an answering keyring no password came: the run says so, not that the server refused one.
TEST(HeadlessRun, ALogOnWithoutAKeyringSaysNoPasswordWasAvailable)
{
    ThreeFlagged b;
    b.bed.t.storeSetting("Authorization", "1");
    b.bed.t.storeSetting("UserName", "someone");
    b.bed.server.on("AUTHINFO USER someone", "381 Password required\r\n");
    b.bed.server.on("AUTHINFO PASS ", "481 Authentication failed\r\n");
    b.run.keyringUnanswered = [] { return true; };

    const int exit = b.bodies();

    EXPECT_EQ(exit, ExitUnreachable) << b.shown();
    EXPECT_TRUE(b.err.contains("no desktop keyring answered")) << b.shown();
    EXPECT_TRUE(b.err.contains("no password was available")) << b.shown();
    EXPECT_TRUE(b.err.contains("README")) << b.shown();
    EXPECT_FALSE(b.err.contains("refused the user name or password")) << b.shown();
}

// Every NZB file is read and checked before any step runs: one that cannot be
// used ends the run with status 2 and changes nothing.
TEST(HeadlessRun, AnNzbFileThatCannotBeUsedStopsTheRunBeforeAnyStep)
{
    tolvane::testing::CommandBed b;
    QTemporaryDir dir;
    QFile good(dir.filePath("good.nzb"));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write(writeNzb({{}, {{"p", 0, "a.bin (1/1)", {"alt.test"}, {{1, 10, "<a@x>"}}}}}));
    good.close();
    QFile bad(dir.filePath("bad.nzb"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<?xml version=\"1.0\"?>\n<!DOCTYPE nzb [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<nzb/>\n");
    bad.close();
    BatchCommand command;
    command.nzbFiles = {good.fileName(), bad.fileName()};
    command.bodies = true;

    EXPECT_EQ(b.run.run(command), ExitUsage) << b.shown();
    EXPECT_TRUE(b.err.contains("the NZB file " + bad.fileName() + " cannot be used: bad.nzb was not opened: The "
                               "DOCTYPE declares entities, which are never expanded at line 2"))
        << b.shown();
    EXPECT_EQ(b.flagged(), 0);
    EXPECT_TRUE(b.bed.server.commands.isEmpty());
}

// The posts of an NZB are flagged, saved with the others before the body
// step, and fetched by message-id.
TEST(HeadlessRun, NzbPostsAreFlaggedSavedAndFetchedByMessageId)
{
    ThreeFlagged b;
    // The rows as header retrieval stores them: the subject cleaned, the message-id kept.
    sql::exec(b.p.databases.ArticlesDb(), "UPDATE Articles SET MessageID = '<' || ArticleNumber || '@x>', "
                                          "Subject = 'Picture p' || ArticleNumber || '.jpg (01/1)'");
    for (int n = 1; n <= 3; ++n)
        b.serve(n);  // asked for by number, which they have
    QTemporaryDir dir;
    QFile listed(dir.filePath("more.nzb"));
    ASSERT_TRUE(listed.open(QIODevice::WriteOnly));
    // Post 1 is flagged already; post 4 is new.
    listed.write(writeNzb({{},
                           {{"a@b", 0, QString::fromLatin1(b.subject(1)), {"alt.test"}, {{1, 500, "<1@x>"}}},
                            {"a@b", 0, QString::fromLatin1(b.subject(4)), {"alt.test"}, {{1, 500, "<4@x>"}}}}}));
    listed.close();
    b.bed.server.on("HEAD <4@x>",
                    ScriptedNntpServer::multiLine("221 0 <4@x> head", {"From: a@b", "Subject: " + b.subject(4)}));
    b.bed.server.on("BODY <4@x>", ScriptedNntpServer::multiLine("222 0 <4@x> body", b.uuBody(4)));
    BatchCommand command;
    command.nzbFiles = {listed.fileName()};
    command.saveNzb = dir.filePath("saved.nzb");
    command.bodies = true;

    EXPECT_EQ(b.run.run(command), ExitSuccess) << b.shown();
    EXPECT_TRUE(b.out.contains("more.nzb: 1 post added; 1 already listed; 1 article flagged.")) << b.shown();
    EXPECT_TRUE(b.out.contains("Saved NZB: 4 posts saved.")) << b.shown();
    const NzbRead saved = NzbCommands::readFile(command.saveNzb);
    ASSERT_TRUE(saved.document) << saved.refusal.toStdString();
    EXPECT_EQ(saved.document->files.size(), 4);
    EXPECT_TRUE(b.out.contains("4 posts fetched")) << b.shown();
    EXPECT_TRUE(b.bed.server.commands.contains("BODY <4@x>"));
    EXPECT_EQ(b.flagged(), 0);
}
