#include "base/StatusModel.h"
#include "batch/HeadlessProgress.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Lets events run for `ms`, as the core does while it waits for the server.
void letEventsRun(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList lines(const QString& text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// The status texts of a core, printed by the progress lines into `printed`.
class HeadlessProgressLines : public ::testing::Test {
protected:
    StatusModel status;
    QString printed;
    QString problems;
    QTextStream out{&printed};
    QTextStream err{&problems};
    HeadlessProgress progress{status, out, err};
};

}  // namespace

TEST_F(HeadlessProgressLines, ATextIsPrintedOnceAndAFloodOnlyByItsLast)
{
    progress.minimumGapMs = 200;
    progress.beginStep("bodies");

    status.setArticleStatus("Retrieving selected articles....");
    letEventsRun(100);
    status.setArticleStatus("Retrieving selected articles....");  // the same again: no new line
    letEventsRun(100);
    for (int i = 1; i <= 50; ++i)
        status.setArticleStatus(QString("Retrieving post %1").arg(i));
    letEventsRun(400);
    status.setArticleStatus("Flagged article retrieval complete.");
    progress.endStep();  // printed at once, whatever the gap

    EXPECT_EQ(lines(printed), (QStringList{"bodies: Retrieving selected articles....", "bodies: Retrieving post 50",
                                           "bodies: Flagged article retrieval complete."}));
}

TEST_F(HeadlessProgressLines, ATextToldIsPrintedOnceEvenInAFlood)
{
    progress.minimumGapMs = 200;
    progress.beginStep("bodies");
    status.setArticleStatus("Retrieving selected articles....");
    letEventsRun(50);
    // A damage report between two texts that come at once: it is not passed over ...
    status.setArticleStatus("Damaged yEnc post: a.bin");
    progress.tell("Damaged yEnc post: a.bin");
    status.setArticleStatus("Retrieving post 2");
    letEventsRun(600);
    // ... and one printed already is not printed again.
    status.setArticleStatus("Damaged yEnc post: b.bin");
    letEventsRun(600);
    progress.tell("Damaged yEnc post: b.bin");
    progress.endStep();

    EXPECT_EQ(lines(printed), (QStringList{"bodies: Retrieving selected articles....", "bodies: Damaged yEnc post: a.bin",
                                           "bodies: Retrieving post 2", "bodies: Damaged yEnc post: b.bin"}));
}

TEST_F(HeadlessProgressLines, ALongStepSaysHowFarItHasComeEveryFewSeconds)
{
    progress.heartbeatMs = 50;
    int stored = 0;
    progress.beginStep("headers", [&] { return QString("alt.binaries.x %1/50000").arg(stored); });
    status.setArticleStatus("Downloading new headers from subscribed groups....");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) {
        stored += 1000;
        letEventsRun(10);
    }
    progress.endStep();
    const QStringList got = lines(printed);
    const qsizetype beats = std::count_if(got.begin(), got.end(), [](const QString& l) {
        return l.startsWith("headers: alt.binaries.x ") && l.endsWith("/50000");
    });
    EXPECT_GE(beats, 3) << printed.toStdString();
    EXPECT_EQ(got.first(), "headers: Downloading new headers from subscribed groups....");

    // After the step no more progress lines come.
    const qsizetype before = printed.size();
    letEventsRun(200);
    EXPECT_EQ(printed.size(), before);
}

// The texts a step finds on the screen are those of the step before.
TEST_F(HeadlessProgressLines, AStepDoesNotRepeatTheTextOfTheStepBefore)
{
    status.setArticleStatus("New header retrieval complete.");
    progress.beginStep("filters");
    letEventsRun(100);
    progress.endStep();
    EXPECT_TRUE(printed.isEmpty()) << printed.toStdString();
}

// A server's or a post's text reaches the terminal without its control
// characters, whichever way it is printed: a status text, a text told, a
// line of the run's own, a problem.
TEST_F(HeadlessProgressLines, ControlCharactersFromAServerNeverReachTheTerminal)
{
    const QString hostile = QString::fromUtf8("430 \x1b[2J\x1b]0;OWNED\x07 no\rsuch\narticle\t!");
    const QString clean = QStringLiteral("430 [2J]0;OWNED nosucharticle!");
    progress.beginStep("bodies");
    status.setArticleStatus(hostile);
    progress.endStep();
    progress.tell(hostile + "told");
    progress.say(hostile + "said");
    progress.problem(hostile);

    EXPECT_EQ(lines(printed), (QStringList{"bodies: " + clean, "bodies: " + clean + "told", "bodies: " + clean + "said"}));
    EXPECT_EQ(problems, "tolvane-batch: " + clean + "\n");
}
