#include "nntp/ArticleSink.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;

namespace {

// Records what a multi-line reply hands to its reader.
struct RecordingHandler {
    QList<QByteArray> started;
    QList<QByteArray> lines;  // "<ended>" and "<refused>" mark the calls without a line
    ReplyHandler handler{[this](QByteArrayView s) { started.append(s.toByteArray()); },
                         [this](QByteArrayView l) { lines.append(l.toByteArray()); },
                         [this] { lines.append("<ended>"); }, [this] { lines.append("<refused>"); }};
};

struct FakeSink : ArticleSink {
    QList<Article> shown;
    void showArticle(const Article& article) override { shown.append(article); }
};

void feedInPieces(Dispatcher& d, const QByteArray& bytes, qsizetype size)
{
    // The last piece may be shorter: 10 bytes at size 4 go in as 4, 4 and 2. The size must be
    // above zero or the loop would not advance.
    for (qsizetype at = 0; at < bytes.size(); at += size)
        d.feed(QByteArrayView(bytes).sliced(at, std::min(size, bytes.size() - at)));
}

}  // namespace

TEST(Dispatcher, LinesArriveWholeAndInOrderWhateverTheChunking)
{
    const QByteArray longLine = "1\t" + QByteArray(5000, 'x') + "\tend";
    const QByteArray reply = "224 follows\r\n" + longLine + "\r\n2\tshort\r\n\r\n..stuffed\r\n.x\r\n.\r\n";
    const QList<QByteArray> expected{longLine, "2\tshort", "", ".stuffed", ".x", "<ended>"};
    for (qsizetype size : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(2047), qsizetype(2048),
                           qsizetype(2049), reply.size()}) {
        TestProgram t;
        Dispatcher& d = t->connection.dispatcher;
        RecordingHandler r;
        const auto ticket = d.expect({{224}, &r.handler});
        feedInPieces(d, reply, size);
        EXPECT_EQ(r.started, QList<QByteArray>{"224 follows"}) << size;
        EXPECT_EQ(r.lines, expected) << size;
        ASSERT_TRUE(d.answered(ticket)) << size;
        EXPECT_EQ(d.take(ticket).outcome, ReplyEnd::Complete) << size;
    }
}

TEST(Dispatcher, OnlyTheReplyACommandAskedForCompletesIt)
{
    struct Case {
        Expect expect;
        QByteArray received;
        ReplyEnd outcome;
        int code;
    };
    const Case cases[] = {
        {{{200, 201}}, "201 ready, no posting\r\n", ReplyEnd::Complete, 201},
        {{{211}}, "211 3 1 3 alt.test\r\n", ReplyEnd::Complete, 211},
        {{{211}}, "411 No such group\r\n", ReplyEnd::Refused, 411},
        {{{211}}, "412\r\n", ReplyEnd::Refused, 412},
        {{{224}}, "224\r\n1\r\n.\r\n", ReplyEnd::Complete, 224},  // a code alone is a status line too
        {{{224}}, "211 100 1 100 alt.h\r\n", ReplyEnd::Refused, 211},
        {{{224}}, "501 Bad range\r\n", ReplyEnd::Refused, 501},
        {{{281, 381}}, "381 Password required\r\n", ReplyEnd::Complete, 381},
        // Outside every class of reply: refused at once, not after the server's silence.
        {{{211}}, "100 help follows\r\n", ReplyEnd::Refused, 100},
        {{{211}}, "600 odd\r\n", ReplyEnd::Refused, 600},
        {{{211}}, "999 odd\r\n", ReplyEnd::Refused, 999},
        {{{211}}, "hello\r\n", ReplyEnd::Refused, 0},
        {{{211}}, "\r\n", ReplyEnd::Refused, 0},
    };
    for (const Case& c : cases) {
        TestProgram t;
        Dispatcher& d = t->connection.dispatcher;
        const auto ticket = d.expect(c.expect);
        d.feed(c.received);
        ASSERT_TRUE(d.answered(ticket)) << c.received.constData();
        const Reply reply = d.take(ticket);
        EXPECT_EQ(reply.outcome, c.outcome) << c.received.constData();
        EXPECT_EQ(reply.code, c.code) << c.received.constData();
    }
}

TEST(Dispatcher, PipelinedRepliesAreMatchedWithTheirCommandsInOrder)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    RecordingHandler r;
    const Expect overview{{224}, &r.handler};
    const auto first = d.expect(overview);
    const auto second = d.expect(overview);
    const auto third = d.expect(overview);
    const auto fourth = d.expect(overview);
    // The refusal straight after the first terminator, in the same read; a
    // refusal that brings data lines of its own is read past.
    d.feed("224 a\r\n1\r\n.\r\n412 No newsgroup selected\r\n215 list follows\r\nalt.x 1 1 y\r\n.\r\n224 d\r\n4\r\n.\r\n");
    EXPECT_EQ(d.take(first).outcome, ReplyEnd::Complete);
    EXPECT_EQ(d.take(second).outcome, ReplyEnd::Refused);
    EXPECT_EQ(d.take(third).outcome, ReplyEnd::Refused);
    EXPECT_EQ(d.take(fourth).outcome, ReplyEnd::Complete);
    EXPECT_EQ(r.started, (QList<QByteArray>{"224 a", "224 d"}));
    EXPECT_EQ(r.lines, (QList<QByteArray>{"1", "<ended>", "<refused>", "<refused>", "4", "<ended>"}));
}

TEST(Dispatcher, AStatusLineNoCommandWaitsForIsDropped)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    d.feed("211 100 1 100 alt.h\r\n");
    const auto ticket = d.expect({{211}});
    EXPECT_FALSE(d.answered(ticket));
    d.feed("211 5 10 14 alt.binaries.test\r\n");
    EXPECT_EQ(d.take(ticket).statusLine, "211 5 10 14 alt.binaries.test");
}

TEST(Dispatcher, GreetingAndGroupRepliesShowTheirStatus)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    d.connected();
    d.feed("201 news.example.org ready\r\n");
    EXPECT_EQ(t->status.currentStatus(), "News server connected!");
    d.CurrentGroup = QStringLiteral("alt.binaries.test");
    d.expect({{211}});
    d.feed("211 5 10 14 alt.binaries.test\r\n");
    EXPECT_EQ(t->status.articleStatus(), "Checking alt.binaries.test newsgroup....");
}

TEST(Dispatcher, RefusedOrRequiredLogOnEndsTheOperationWithItsReason)
{
    const std::pair<QByteArray, QString> cases[] = {
        {"480 Authentication required", "News server requires a user name and password."},
        {"481 Authentication failed", "News server refused the user name or password."},
        {"482 Authentication out of sequence", "News server refused the user name or password."},
        {"502 Permission denied", "News server refused access."},
        {"503 Program fault", "News server unavailable.  Try again later."},
    };
    for (const auto& [line, text] : cases) {
        TestProgram t;
        Dispatcher& d = t->connection.dispatcher;
        const auto ticket = d.expect({{211}});
        const auto later = d.expect({{224}});
        d.feed(line + "\r\n");
        EXPECT_EQ(d.take(ticket).outcome, ReplyEnd::Stopped) << line.constData();
        EXPECT_EQ(d.take(later).outcome, ReplyEnd::Stopped) << line.constData();
        EXPECT_EQ(t->status.articleStatus(), text);
        EXPECT_EQ(t->status.groupStatus(), text);
        EXPECT_EQ(t->connection.interruption(), text);
    }
}

TEST(Dispatcher, AResetEndsEveryWaitButKeepsWhatWasAnswered)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    const auto answered = d.expect({{211}});
    const auto waiting = d.expect({{211}});
    d.feed("211 1 1 1 alt.a\r\n211 1 1");
    d.reset();
    d.feed(" 1 alt.b\r\n");  // the rest of a line from the old connection means nothing
    EXPECT_EQ(d.take(answered).outcome, ReplyEnd::Complete);
    EXPECT_EQ(d.take(waiting).outcome, ReplyEnd::Stopped);
}

TEST(Dispatcher, ArticleCollectorShowsTheHeaderAndBodyAtTheTerminator)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    ArticleCollector& collector = t->articleCollector;
    FakeSink sink;
    collector.setArticleSink(&sink);
    collector.ArticleSeq = 7;
    collector.ArticleSubject = QStringLiteral("A text post");
    collector.ArticleKB = 2;
    collector.ArticleHeader = {"Path: news!not-shown", "Message-ID: <x@y>", "Subject: A text",
                               "\tpost", "From: Poster <p@example.org>",
                               "Content-Type: text/plain; charset=ISO-8859-15"};
    const auto ticket = d.expect({{222}, &collector.handler()});
    feedInPieces(d, "222 7 <x@y> body\r\n..x\r\n.x\r\n200 not a reply\r\nlast \xa4\r\n", 5);
    EXPECT_TRUE(sink.shown.isEmpty());
    d.feed(".\r\n");
    ASSERT_EQ(sink.shown.size(), 1);
    EXPECT_EQ(sink.shown[0].seq, 7);
    EXPECT_EQ(sink.shown[0].subject, "A text post");
    EXPECT_EQ(sink.shown[0].headers, (QList<ArticleHeaderField>{{"From", "Poster <p@example.org>"},
                                                                 {"Subject", "A text\tpost"},
                                                                 {"Message-ID", "<x@y>"}}));
    // No status line; the body in the character set its header names.
    EXPECT_EQ(sink.shown[0].body, QString::fromUtf8(".x\n.x\n200 not a reply\nlast \u20ac\n"));
    EXPECT_EQ(d.take(ticket).outcome, ReplyEnd::Complete);
    EXPECT_TRUE(collector.ArticleBody.isEmpty());
    EXPECT_EQ(t->status.infoBox(), QString::number(2 + 2 + 15 + 6) + " Bytes");
}

TEST(Dispatcher, AnEndlessLineIsCutAndTheNextLineIsWhole)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    RecordingHandler r;
    d.expect({{224}, &r.handler});
    d.feed("224 follows\r\n");
    const QByteArray piece(1024 * 1024, 'y');
    for (int i = 0; i < 6; ++i)
        d.feed(piece);
    d.feed("\r\nnext\r\n");
    ASSERT_EQ(r.lines.size(), 2);
    EXPECT_EQ(r.lines[0].size(), Dispatcher::MaxLineBytes);
    EXPECT_EQ(r.lines[1], "next");
}

TEST(Dispatcher, StreamLogKeepsEveryReceivedLineInDataLogWithControlsVisible)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    t->online.mnuDataStreamView_Click();
    EXPECT_TRUE(d.StreamLog());
    const char received[] = "200 hello\r\n\r\na\tb\x01\x1b[2J\0end\x7f\r\n";
    feedInPieces(d, QByteArray(received, sizeof received - 1), 4);
    t->online.articleReaderClosed();
    d.feed("211 not logged\r\n");
    EXPECT_FALSE(d.StreamLog());

    QFile log(t->settings.programFolder() + "/Data.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "200 hello\r\n\r\na\tb\\x01\\x1b[2J\\x00end\\x7f\r\n");
}

TEST(Dispatcher, AFullDataLogIsMovedAsideAndANewOneBegun)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    d.setStreamLog(true);
    const QByteArray line(1024 * 1024, 'z');
    const int lines = ReceivedLog::MaxLogBytes / line.size() + 2;
    for (int i = 0; i < lines; ++i)
        d.feed(line + "\r\n");
    d.setStreamLog(false);
    const QString folder = t->settings.programFolder();
    const qint64 logged = QFileInfo(folder + "/Data.log").size();
    const qint64 old = QFileInfo(folder + "/Data.old.log").size();
    EXPECT_GE(old, ReceivedLog::MaxLogBytes);
    EXPECT_LT(old, ReceivedLog::MaxLogBytes + line.size() + 2);
    EXPECT_EQ(old + logged, lines * (line.size() + 2));  // nothing lost between the two
}

// An article's status line is checked against what its command asked for:
// one that names another article is refused, its data read past, so that a
// reply out of step is never taken for the asked one.
TEST(Dispatcher, AnArticleReplyNamingAnotherArticleIsRefused)
{
    struct Case {
        QByteArray asked;
        QByteArray statusLine;
        ReplyEnd outcome;
    };
    const Case cases[] = {
        {"7", "222 7 <7@x> body", ReplyEnd::Complete},
        {"7", "222 007 <7@x>", ReplyEnd::Complete},
        {"7", "222 8 <8@x> body", ReplyEnd::Refused},
        {"7", "222 0 <7@x>", ReplyEnd::Refused},
        {"7", "222", ReplyEnd::Complete},               // names nothing: cannot be checked
        {"7", "222 body follows", ReplyEnd::Complete},  // names nothing either
        {"7", "222 <7@x>", ReplyEnd::Complete},         // an id alone says nothing of the number
        {"<a@b>", "222 0 <a@b>", ReplyEnd::Complete},
        {"<a@b>", "222 12 <a@b> body", ReplyEnd::Complete},
        {"<a@b>", "222 12 <c@d> body", ReplyEnd::Refused},
        {"<a@b>", "222 <c@d>", ReplyEnd::Refused},
        {"<a@b>", "222 12", ReplyEnd::Complete},
    };
    for (const Case& c : cases) {
        TestProgram t;
        Dispatcher& d = t->connection.dispatcher;
        RecordingHandler r;
        const auto ticket = d.expect({{222}, &r.handler, c.asked});
        const auto next = d.expect({{211}});
        d.feed(c.statusLine + "\r\ndata\r\n.\r\n211 1 1 1 alt.x\r\n");
        const Reply reply = d.take(ticket);
        EXPECT_EQ(reply.outcome, c.outcome) << c.asked.constData() << " / " << c.statusLine.constData();
        EXPECT_EQ(reply.otherArticle, c.outcome == ReplyEnd::Refused) << c.statusLine.constData();
        const QList<QByteArray> read = c.outcome == ReplyEnd::Complete ? QList<QByteArray>{"data", "<ended>"}
                                                                      : QList<QByteArray>{"<refused>"};
        EXPECT_EQ(r.lines, read) << c.statusLine.constData();
        EXPECT_EQ(d.take(next).outcome, ReplyEnd::Complete) << c.statusLine.constData();
    }
}
