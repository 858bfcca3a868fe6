/*
 * Feeds raw server bytes to a Dispatcher and checks the lines it cuts from them, the state it
 * moves to and the texts it shows. A status line picks the next response state from its code; in a
 * multi-line state the lines go to a handler or the article collector until a lone full stop.
 * Tests often set the response state before feeding, because the same line can mean different
 * things in different states. Each test builds its own TestProgram, so no half-read line or state
 * passes from one case to the next.
 */
#include "nntp/ArticleSink.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::TestProgram;

namespace {

// Records every line a multi-line reply hands to its handler.
struct RecordingHandler {
    // Holds status lines such as "224 follows" that open the reply; the data lines and the
    // terminator go to the other list.
    QList<QByteArray> started;
    QList<QByteArray> lines;
    // The callbacks capture this object and the dispatcher by address, so the object must stay
    // where it is, uncopied, for as long as the dispatcher may call them.
    explicit RecordingHandler(Dispatcher& d, int state = state::OverviewFollows)
    {
        d.setHandler(state, {[this](QByteArrayView s) { started.append(s.toByteArray()); },
                             [this, &d](QByteArrayView l) {
                                 // The terminator is recorded too, and the callback itself has to
                                 // set Complete. Without that step the dispatcher would go on
                                 // treating later replies as overview data.
                                 lines.append(l.toByteArray());
                                 if (l == ".")
                                     d.setResponseState(state::Complete);
                             }});
    }
};

// Keeps copies of what the collector delivers, since the dispatcher's own ArticleText is empty
// again once the article has been shown.
struct FakeSink : ArticleSink {
    struct Shown {
        int seq;
        QString subject;
        QString text;
    };
    QList<Shown> shown;
    void showArticle(int seq, const QString& subject, const QString& text) override { shown.append({seq, subject, text}); }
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
    // At 5006 bytes this line spans at least three pieces even at the chunk size of 2049, so it
    // has to be joined across several feeds.
    const QByteArray longLine = "1\t" + QByteArray(5000, 'x') + "\tend";
    const QByteArray reply = "224 follows\r\n" + longLine + "\r\n2\tshort\r\n\r\n..stuffed\r\n.\r\n";
    // Stuffed dots reach the handler untouched, and an empty line is data, not an end.
    const QList<QByteArray> expected{longLine, "2\tshort", "", "..stuffed", "."};
    // Size 1 separates each CR from its LF, 2047 to 2049 lie on both sides of 2048, and the last
    // size delivers the whole reply in one feed.
    for (qsizetype size : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(2047), qsizetype(2048),
                           qsizetype(2049), reply.size()}) {
        TestProgram t;
        Dispatcher& d = t->connection.dispatcher;
        RecordingHandler handler(d);
        feedInPieces(d, reply, size);
        EXPECT_EQ(handler.started, QList<QByteArray>{"224 follows"}) << size;
        EXPECT_EQ(handler.lines, expected) << size;
        EXPECT_EQ(d.ResponseState(), state::Complete) << size;
    }
}

TEST(Dispatcher, ClassifiesStatusLinesByTheirCode)
{
    struct Case {
        int before;
        QByteArray line;
        int after;
        // The first four bytes of the line, space included, or the whole line if it is shorter:
        // "hello" gives "hell" and "412" stays "412". An empty line gives "Null", and a 211 reply
        // is kept whole.
        QByteArray replyCode;
    };
    const Case cases[] = {
        {state::AwaitingReply, "200 ready", state::Greeted, "200 "},
        {state::AwaitingReply, "201 ready, no posting", state::Greeted, "201 "},
        {state::AwaitingReply, "", state::AwaitingReply, "Null"},
        {state::AwaitingReply, "211 3 1 3 alt.test", state::Complete, "211 3 1 3 alt.test"},
        {state::AwaitingReply, "411 No such group", state::Refused, "411 "},
        {state::AwaitingReply, "423 No such article", state::Refused, "423 "},
        {state::AwaitingReply, "501 Bad date", state::Refused, "501 "},  // no sender waits for ever
        {state::AwaitingReply, "412", state::Refused, "412"},
        {state::AwaitingReply, "224", state::OverviewFollows, "224"},  // a code needs no text after it
        {state::AwaitingReply, "381 more", state::AwaitingReply, "381 "},
        {state::AwaitingReply, "hello", state::AwaitingReply, "hell"},
        {state::Complete, "random text", state::Complete, "rand"},
        {state::Complete, "500 late", state::Complete, "500 "},
        {state::Stopped, "200 again", state::Greeted, "200 "},
        // Inside a multi-line reply a line that looks like a code is data.
        {state::OverviewFollows, "224 again", state::OverviewFollows, "224 "},
        {state::OverviewFollows, "423 x", state::OverviewFollows, "423 "},
    };
    for (const Case& c : cases) {
        TestProgram t;
        Dispatcher& d = t->connection.dispatcher;
        // The 211 row names this same group, so its reply fits the group being asked for.
        d.CurrentGroup = QStringLiteral("alt.test");
        d.setResponseState(c.before);
        // The dispatcher acts on complete lines, so the line end is needed before the state or
        // ReplyCode can change.
        d.feed(c.line + "\r\n");
        EXPECT_EQ(d.ResponseState(), c.after) << c.line.constData();
        EXPECT_EQ(d.ReplyCode, c.replyCode) << c.line.constData();
    }
}

TEST(Dispatcher, GreetingAndGroupRepliesShowTheirStatus)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    d.feed("201 news.example.org ready\r\n");
    EXPECT_EQ(t->status.currentStatus(), "News server connected!");
    d.CurrentGroup = QStringLiteral("alt.binaries.test");
    d.setResponseState(state::AwaitingReply);
    d.feed("211 5 10 14 alt.binaries.test\r\n");
    EXPECT_EQ(t->status.articleStatus(), "Checking alt.binaries.test newsgroup....");
    // The group name is taken from the end of the 211 line, after the code and three numbers.
    EXPECT_EQ(d.ReplyGroup, "alt.binaries.test");
}

// These codes lead to Stopped, whereas a 411 or 423 gives Refused. One reason text must reach the
// article status, the group status and the connection's interruption, so that whichever of them is
// read gives the same explanation.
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
        d.setResponseState(state::AwaitingReply);
        d.feed(line + "\r\n");
        EXPECT_EQ(d.ResponseState(), state::Stopped) << line.constData();
        EXPECT_EQ(t->status.articleStatus(), text);
        EXPECT_EQ(t->status.groupStatus(), text);
        EXPECT_EQ(t->connection.interruption(), text);
    }
}

// A 381 asks for more and must not end the wait; only the 281 that follows it completes the
// log-on.
TEST(Dispatcher, AuthorizationCompletesOn281AndWaitsPast381)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    d.awaitingAuthorization = true;
    d.setResponseState(state::AwaitingReply);
    d.feed("381 Password required\r\n");
    EXPECT_EQ(d.ResponseState(), state::AwaitingReply);
    d.feed("281 Authentication accepted\r\n");
    EXPECT_EQ(d.ResponseState(), state::Complete);
}

// With no handler and no sink set, the dispatcher must find the full stop by itself. Otherwise the
// state would stay in the body and the next reply would be read as data.
TEST(Dispatcher, AMultiLineReplyNobodyTakesStillEndsAtItsTerminator)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    d.setResponseState(state::AwaitingReply);
    d.feed("221 1 <a@b> head\r\nSubject: x\r\n.\r\n");
    EXPECT_EQ(d.ResponseState(), state::Complete);
}

TEST(Dispatcher, ArticleCollectorUnstuffsAndEndsOnlyAtALoneFullStop)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    FakeSink sink;
    d.setArticleSink(&sink);
    // Set before the status line arrives, together with the number and subject that are to be
    // handed to the sink with the text.
    d.ReadMode = true;
    d.ArticleSeq = 7;
    d.ArticleSubject = QStringLiteral("A text post");
    d.ArticleKB = 2;
    d.setResponseState(state::AwaitingReply);
    // Pieces of 5 bytes split lines at odd places. The body holds a stuffed line, a line that
    // merely begins with a dot and one that looks like a greeting; none of them may end the
    // article.
    feedInPieces(d, "222 7 <x@y> body\r\n..x\r\n.x\r\n200 not a reply\r\nlast\r\n", 5);
    EXPECT_TRUE(sink.shown.isEmpty());
    d.feed(".\r\n");
    ASSERT_EQ(sink.shown.size(), 1);
    EXPECT_EQ(sink.shown[0].seq, 7);
    EXPECT_EQ(sink.shown[0].subject, "A text post");
    // The status line is part of the text. "..x" loses one dot, while ".x" has no second dot and
    // stays as it is.
    EXPECT_EQ(sink.shown[0].text, "222 7 <x@y> body\r\n.x\r\n.x\r\n200 not a reply\r\nlast\r\n");
    EXPECT_EQ(d.ResponseState(), state::Complete);
    EXPECT_TRUE(d.ArticleText.isEmpty());
    // The count uses the lines as received, before unstuffing, without line ends or terminator: 16
    // + 3 + 2 + 15 + 4 gives "40 Bytes". The 3 is "..x" with both dots.
    EXPECT_EQ(t->status.infoBox(), QString::number(16 + 3 + 2 + 15 + 4) + " Bytes");
}

TEST(Dispatcher, AnEndlessLineIsCutAndTheNextLineIsWhole)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    RecordingHandler handler(d);
    // Entering the state directly skips the status line, so the first bytes fed are already data.
    d.setResponseState(state::OverviewFollows);
    const QByteArray piece(1024 * 1024, 'y');
    // Six mebibytes arrive without a line end. The buffer must stop growing at MaxLineBytes and
    // drop the rest up to the CRLF, or a server could fill the memory.
    for (int i = 0; i < 6; ++i)
        d.feed(piece);
    d.feed("\r\nnext\r\n");
    ASSERT_EQ(handler.lines.size(), 2);
    EXPECT_EQ(handler.lines[0].size(), Dispatcher::MaxLineBytes);
    // The dropped tail must not show up as a line of its own or in front of this one.
    EXPECT_EQ(handler.lines[1], "next");
}

TEST(Dispatcher, StreamLogKeepsEveryReceivedLineInDataLog)
{
    TestProgram t;
    Dispatcher& d = t->connection.dispatcher;
    t->online.mnuDataStreamView_Click();
    EXPECT_TRUE(d.StreamLog());
    // Four-byte pieces show that the log is written by line and not by read; the empty line and
    // the line ends must be in it as well.
    feedInPieces(d, "200 hello\r\n\r\n381 more\r\n", 4);
    // Closing the reader switches the log off, so the 211 line fed next must be missing from the
    // file.
    t->online.articleReaderClosed();
    d.feed("211 not logged\r\n");
    EXPECT_FALSE(d.StreamLog());

    QFile log(t->settings.programFolder() + "/Data.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "200 hello\r\n\r\n381 more\r\n");
}
