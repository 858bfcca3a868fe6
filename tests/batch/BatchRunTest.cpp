// The batch run against the scripted news server and a scripted dial-up
// backend: the steps and their texts, the link's attempts, the boxes a run
// unchecks, Run Now's endings, the countdown on an injected clock, the
// scheduler's fields and the choice of filter files.
#include "batch/BatchRun.h"
#include "batch/Countdown.h"
#include "batch/Scheduler.h"
#include "db/Sql.h"
#include "filter/FilterFile.h"
#include "support/AnsweringDialUp.h"
#include "decode/UuEncode.h"
#include "support/OnlineBed.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::OnlineBed;
using tolvane::testing::ScriptedDialUp;
using tolvane::testing::ScriptedNntpServer;
using tolvane::testing::waitUntil;
using Line = ScriptedDialUp::Line;

namespace {

const QString Done = QStringLiteral("All batch processing completed successfully.");

// A batch window's model over a program on the scripted server and dial-up
// backend, with 1 ms ticks, no real pause after a filter, and a clock the test sets.
struct BatchBed {
    BatchBed()
    {
        p.settings.DataFileLoc = p.settings.programFolder() + "/Data";
        p.settings.BinaryFileLoc = p.settings.programFolder() + "/Binaries";
        QDir().mkpath(p.settings.BinaryFileLoc);
        p.dialUp.tickMs = 1;
        p.startup.DialUpAvailable = true;
        run.pause = [this](int ms) {
            pauses.append(ms);
            if (onPause)
                onPause();
        };
        run.clock = [this] { return now; };
        QObject::connect(&run, &BatchRun::changed, [this] {
            if (!run.infoText().isEmpty() && (infos.isEmpty() || infos.last() != run.infoText()))
                infos.append(run.infoText());
            if (!run.attemptText().isEmpty() && (attempts.isEmpty() || attempts.last() != run.attemptText()))
                attempts.append(run.attemptText());
            QList<bool> boxes;
            for (auto s : {BatchRun::NewHeaders, BatchRun::Filter, BatchRun::GetBodies, BatchRun::Decode})
                boxes.append(run.isChecked(s));
            if (checks.isEmpty() || checks.last() != boxes)
                checks.append(boxes);
        });
    }

    void checkAll()
    {
        run.setChecked(BatchRun::NewHeaders, true);
        bed.t.prompter.fileLists.push_back(QStringList{filterFile("tree", "trees.flt")});
        run.setChecked(BatchRun::Filter, true);
        run.setChecked(BatchRun::GetBodies, true);
        run.setChecked(BatchRun::Decode, true);
        checks = {{true, true, true, true}};
    }
    void chooseDialUp(bool disconnect)
    {
        run.setDialUpChosen(true);
        run.setSelectedEntry(QStringLiteral("Provider"));
        run.setDisconnectWhenFinished(disconnect);
    }
    QString filterFile(const QString& keyword, const QString& name)
    {
        FilterDefinition filter;
        filter.keywords = keyword;
        const QString path = p.filter.filtersFolder() + '/' + name;
        QDir().mkpath(p.filter.filtersFolder());
        FilterFile::write(path, filter);
        return path;
    }
    // One subscribed group whose articles 1 and 2 are a picture and a text post.
    void serveNews(const QList<QByteArray>& pictureBody = treeBody())
    {
        bed.addGroup("alt.pictures", true, 0);
        bed.serveGroup("alt.pictures", 1, 2, [](qint64 n) {
            return OnlineBed::overviewLine(n, n == 1 ? "Nice tree.jpg (1/1)" : "Weather report");
        });
        bed.server.on("HEAD 1", ScriptedNntpServer::multiLine("221 1 <1@x> head",
                                                              {"From: a@b", "Subject: Nice tree.jpg (1/1)"}));
        bed.server.on("BODY 1", ScriptedNntpServer::multiLine("222 1 <1@x> body", pictureBody));
    }
    static QList<QByteArray> treeBody()
    {
        QList<QByteArray> body{"begin 644 tree.jpg"};
        for (const QByteArray& line : tolvane::testing::uuLines("not really a picture"))
            body.append(line.trimmed());
        body.append("end");
        return body;
    }
    qint64 rows(const char* download)
    {
        return bed.value(Databases::Articles, "SELECT COUNT(*) FROM Articles WHERE Download = ?", {download})
            .toLongLong();
    }

    ScriptedDialUp dialUp;
    OnlineBed bed{dialUp};
    Program& p = bed.p();
    BatchRun run{p};
    QDateTime now{QDate(2026, 3, 14), QTime(11, 0, 0)};
    QList<int> pauses;
    std::function<void()> onPause;
    QStringList infos;
    QStringList attempts;
    QList<QList<bool>> checks;
};

}  // namespace

TEST(ProcessBatch, NoStepOverTheDirectLinkOnlyFinishesAndClearsTheFilter)
{
    BatchBed b;
    FilterDefinition some;
    some.keywords = "left over";
    some.extensions[1] = true;
    b.p.filter.set(some);
    EXPECT_EQ(b.run.ProcessBatch(), 1);
    EXPECT_EQ(b.infos, QStringList{Done});
    EXPECT_EQ(b.p.filter.value(), FilterDefinition{});
    EXPECT_EQ(b.bed.server.connections, 0);
    EXPECT_TRUE(b.dialUp.dialled.isEmpty());
    EXPECT_EQ(b.p.connection.ActiveOperation, Operation::None);
}

TEST(ProcessBatch, AllFourStepsOneOffUncheckEachBoxAndCloseTheWindow)
{
    BatchBed b;
    b.serveNews();
    b.checkAll();
    QSignalSpy finished(&b.run, &BatchRun::finished);
    std::optional<Operation> during;
    b.onPause = [&] { during = b.p.connection.ActiveOperation; };
    b.run.cmdRunNow_Click();

    EXPECT_EQ(b.infos, (QStringList{"Downloading new headers from subscribed groups....",
                                    "Successfully completed retrieving new headers....",
                                    "Processing all selected filters....", "Successfully processed selected filters.",
                                    "Retrieving selected articles....", "Successfully retrieved selected articles.",
                                    "Decoding selected articles....", "Successfully decoded selected articles.", Done}));
    // One box after another, in the order of the steps.
    EXPECT_EQ(b.checks, (QList<QList<bool>>{{true, true, true, true},
                                            {false, true, true, true},
                                            {false, false, true, true},
                                            {false, false, false, true},
                                            {false, false, false, false}}));
    EXPECT_TRUE(b.run.BatchFilterFiles().isEmpty());
    EXPECT_EQ(b.pauses, QList<int>{1000});
    EXPECT_EQ(during, Operation::Batch);
    EXPECT_EQ(b.rows("Y"), 0);  // the picture was fetched
    EXPECT_EQ(QDir(b.p.settings.BinaryFileLoc).entryList(QDir::Files), QStringList{"tree.jpg"});
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(b.run.state(), BatchRun::State::Closed);
    EXPECT_EQ(b.p.connection.ActiveOperation, Operation::None);
    EXPECT_FALSE(b.p.connection.isConnected());
}

TEST(ProcessBatch, ADecodeThatGivesNoWholeFileIsNotReportedAsSuccess)
{
    BatchBed b;
    // Its CRC does not match the three bytes: the post is damaged.
    b.serveNews({"=ybegin line=128 size=3 name=tree.jpg", "+,-", "=yend size=3 crc32=00000000"});
    b.checkAll();
    b.run.cmdRunNow_Click();

    EXPECT_TRUE(b.infos.contains("Failed to decode some selected articles....")) << b.infos.join('|').toStdString();
    EXPECT_FALSE(b.infos.contains("Successfully decoded selected articles."));
    EXPECT_TRUE(b.run.isChecked(BatchRun::Decode));  // left for the next run
    // A failed step does not end the run, but the run is not told as a success,
    // and the window stays with its summary.
    EXPECT_EQ(b.infos.last(), "Batch processing ended; not every step did all it was asked.");
    EXPECT_FALSE(b.infos.contains(Done));
    EXPECT_EQ(b.run.summary().last(), "Decoding: 0 files decoded; 1 post damaged.");
    EXPECT_EQ(b.run.state(), BatchRun::State::Idle);
    EXPECT_TRUE(b.run.runNowEnabled());
    EXPECT_FALSE(QFile::exists(b.p.settings.BinaryFileLoc + "/tree.jpg"));
}

TEST(ProcessBatch, AnEverydayRunKeepsItsBoxesAndIsArmedForTheNextDay)
{
    BatchBed b;
    b.serveNews();
    b.checkAll();
    ASSERT_TRUE(b.run.scheduleRun("11", "00", "00", true));
    EXPECT_EQ(b.run.BatchRunDate(), b.now.date());
    QSignalSpy minimised(&b.run, &BatchRun::minimiseRequested);
    QSignalSpy finished(&b.run, &BatchRun::finished);
    b.run.countdownTick();  // 11:00:00: due

    EXPECT_TRUE(b.infos.contains("Starting Global Batch Process...."));
    EXPECT_EQ(b.infos.last(), Done);
    EXPECT_EQ(b.checks.size(), 1);  // no box changed
    EXPECT_EQ(b.run.BatchFilterCount(), 1);
    EXPECT_EQ(minimised.size(), 1);
    EXPECT_EQ(finished.size(), 0);
    EXPECT_EQ(b.run.BatchRunDate(), b.now.date().addDays(1));
    EXPECT_EQ(b.run.BatchRunTime(), QTime(11, 0, 0));
    EXPECT_TRUE(b.run.countingDown());
    EXPECT_EQ(b.run.state(), BatchRun::State::Waiting);
    EXPECT_FALSE(b.run.runNowEnabled());
    EXPECT_FALSE(b.run.scheduleEnabled());

    // The next day at the same time it runs again.
    b.now = b.now.addDays(1);
    b.run.countdownTick();
    EXPECT_EQ(b.run.BatchRunDate(), b.now.date().addDays(1));
    EXPECT_EQ(b.pauses.size(), 2);
}

TEST(ProcessBatch, AnUnreachableServerEndsTheRun)
{
    for (bool everyday : {false, true}) {
        BatchBed b;
        b.p.settings.NNTPPort = 1;  // nothing listens there
        b.bed.addGroup("alt.pictures", true, 0);
        b.run.setChecked(BatchRun::NewHeaders, true);
        b.run.setChecked(BatchRun::Decode, true);
        if (everyday) {
            ASSERT_TRUE(b.run.scheduleRun("11", "00", "00", true));
        }
        b.run.cmdRunNow_Click();
        EXPECT_FALSE(b.infos.contains(Done)) << everyday;
        EXPECT_FALSE(b.infos.contains("Decoding selected articles....")) << everyday;
        EXPECT_EQ(b.run.infoText() == "Operation failed.", !everyday);
        EXPECT_EQ(b.run.runNowEnabled(), !everyday);
        EXPECT_EQ(b.run.countingDown(), everyday);
        EXPECT_TRUE(b.run.isChecked(BatchRun::NewHeaders));
        EXPECT_EQ(b.p.connection.ActiveOperation, Operation::None);
    }
}

TEST(ProcessBatch, AnUnreadableFilterFileIsSkipped)
{
    BatchBed b;
    b.serveNews();
    b.bed.addGroup("alt.weather", false, 0);
    sql::exec(b.p.databases.ArticlesDb(),
              "INSERT INTO Articles (NewsGroup, Subject, ArticleNumber, Download, ByteSize, Lines, AllParts) "
              "VALUES ('alt.pictures', 'Weather report', 2, 'N', 100, '10', 1)");
    const QString missing = b.p.filter.filtersFolder() + "/gone.flt";
    b.bed.t.prompter.fileLists.push_back(QStringList{missing, b.filterFile("Weather", "weather.flt")});
    b.run.setChecked(BatchRun::Filter, true);
    ASSERT_EQ(b.run.BatchFilterCount(), 2);
    EXPECT_EQ(b.run.ProcessBatch(), 1);
    EXPECT_EQ(b.pauses.size(), 1);  // only after the file that was read
    EXPECT_EQ(b.rows("Y"), 1);
}

TEST(ProcessBatch, TheDialUpLinkComesUpOnTheSecondAttempt)
{
    BatchBed b;
    b.dialUp.script = {Line::Silent, Line::Up};
    b.chooseDialUp(false);
    EXPECT_EQ(b.run.ProcessBatch(), 1);
    EXPECT_EQ(b.attempts, (QStringList{"(Attempt 1)", "(Attempt 2)"}));
    EXPECT_TRUE(b.infos.contains("Connecting to 'Provider'...."));
    EXPECT_TRUE(b.infos.contains("Opening port...."));  // the link's own progress
    EXPECT_EQ(b.infos.mid(b.infos.size() - 2), (QStringList{"Connected to 'Provider'....", Done}));
    EXPECT_EQ(b.dialUp.dialled, (QStringList{"Provider", "Provider"}));
    EXPECT_TRUE(b.p.dialUp.RasConnected);
    EXPECT_EQ(b.p.dialUp.RasAttempt, 0);
}

TEST(ProcessBatch, ADialRefusedAtOnceShowsTheBackendsText)
{
    BatchBed b;
    b.dialUp.script = {Line::Refused};
    b.chooseDialUp(true);
    b.run.setChecked(BatchRun::Decode, true);
    b.run.cmdRunNow_Click();
    EXPECT_TRUE(b.infos.contains("The phone book entry could not be found."));
    EXPECT_EQ(b.run.infoText(), "Operation failed.");
    EXPECT_EQ(b.dialUp.dialled.size(), 1);
    EXPECT_EQ(b.dialUp.hangUps, 0);  // an early end hangs nothing up
    EXPECT_TRUE(b.run.isChecked(BatchRun::Decode));
}

TEST(ProcessBatch, ALineThatNeverComesUpIsRedialledUntilCancelled)
{
    BatchBed b;
    b.chooseDialUp(true);
    QObject::connect(&b.run, &BatchRun::changed, [&] {
        if (b.dialUp.dialled.size() == 5 && b.run.state() != BatchRun::State::Closed)
            b.run.cmdCancel_Click();
    });
    QSignalSpy ended(&b.run, &BatchRun::runEnded);
    b.run.cmdRunNow_Click();
    EXPECT_EQ(b.attempts, (QStringList{"(Attempt 1)", "(Attempt 2)", "(Attempt 3)", "(Attempt 4)", "(Attempt 5)"}));
    EXPECT_EQ(b.dialUp.dialled.size(), 5);
    EXPECT_EQ(b.dialUp.hangUps, 5);  // after each silent attempt, and the one under way at the cancel
    EXPECT_FALSE(b.infos.contains(Done));
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(b.run.state(), BatchRun::State::Closed);
    EXPECT_EQ(b.p.connection.ActiveOperation, Operation::None);
}

TEST(ProcessBatch, ACancelInsideAnOnlineStepStopsThereAndStartsNothingMore)
{
    BatchBed b;
    b.serveNews();
    b.checkAll();
    QObject::connect(&b.run, &BatchRun::changed, [&] {
        if (b.run.infoText() == "Downloading new headers from subscribed groups...."
            && b.run.state() != BatchRun::State::Closed)
            b.run.cmdCancel_Click();
    });
    QSignalSpy ended(&b.run, &BatchRun::runEnded);
    b.run.cmdRunNow_Click();
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(b.infos.contains("Successfully completed retrieving new headers...."));
    EXPECT_FALSE(b.infos.contains("Processing all selected filters...."));
    EXPECT_FALSE(b.infos.contains("Decoding selected articles...."));
    EXPECT_TRUE(b.pauses.isEmpty());
    EXPECT_TRUE(b.run.isChecked(BatchRun::NewHeaders));  // not done: not unchecked
    EXPECT_FALSE(b.p.connection.isConnected());
    EXPECT_EQ(b.p.connection.ActiveOperation, Operation::None);
    EXPECT_EQ(b.run.state(), BatchRun::State::Closed);
}

TEST(ProcessBatch, DisconnectWhenFinishedDecidesWhetherTheLinkStaysUp)
{
    for (bool disconnect : {true, false}) {
        BatchBed b;
        b.dialUp.script = {Line::Up};
        b.chooseDialUp(disconnect);
        EXPECT_EQ(b.run.ProcessBatch(), 1);
        EXPECT_EQ(b.p.dialUp.RasConnected, !disconnect);
        EXPECT_EQ(b.dialUp.hangUps, disconnect ? 1 : 0);
    }
}

TEST(ProcessBatch, ADroppedLinkStartsTheBatchAgain)
{
    BatchBed b;
    b.dialUp.script = {Line::Up, Line::Up};
    b.chooseDialUp(false);
    b.bed.t.prompter.fileLists.push_back(QStringList{b.filterFile("tree", "trees.flt")});
    b.run.setChecked(BatchRun::Filter, true);
    // The connection reports the drop while the filter step runs; the run
    // under way ends at the next boundary and the batch starts again.
    b.onPause = [&] {
        if (b.pauses.size() == 1) {
            emit b.p.connection.lostOverDialUp(Operation::Batch);
            QCoreApplication::processEvents();
        }
    };
    QSignalSpy finished(&b.run, &BatchRun::finished);
    b.run.cmdRunNow_Click();
    EXPECT_EQ(b.dialUp.dialled.size(), 2);
    EXPECT_EQ(b.pauses.size(), 1);  // the filter step was done and stays done
    EXPECT_EQ(finished.size(), 1);

    // With no run under way, the drop runs the batch at once.
    BatchBed idle;
    QSignalSpy idleFinished(&idle.run, &BatchRun::finished);
    emit idle.p.connection.lostOverDialUp(Operation::Batch);
    ASSERT_TRUE(waitUntil([&] { return idleFinished.size() == 1; }));
    EXPECT_EQ(idle.infos, QStringList{Done});
}

TEST(BatchFilter, TheDialogChoosesTheFiles)
{
    BatchBed b;
    b.bed.t.prompter.fileLists.push_back(std::nullopt);
    b.run.setChecked(BatchRun::Filter, true);
    EXPECT_FALSE(b.run.isChecked(BatchRun::Filter));
    EXPECT_EQ(b.run.BatchFilterCount(), 0);
    ASSERT_EQ(b.bed.t.prompter.fileDialogs.size(), 1);
    EXPECT_EQ(b.bed.t.prompter.fileDialogs[0].folder, b.p.settings.programFolder() + "/Filters");
    EXPECT_EQ(b.bed.t.prompter.fileDialogs[0].filter, "Tolvane Filter (*.flt)");

    const QString folder = b.p.settings.programFolder() + "/Filters/";
    const QStringList three{folder + "a.flt", folder + "b.flt", folder + "c.flt"};
    b.bed.t.prompter.fileLists.push_back(three);
    b.run.setChecked(BatchRun::Filter, true);
    EXPECT_TRUE(b.run.isChecked(BatchRun::Filter));
    EXPECT_EQ(b.run.BatchFilterFiles(), three);

    b.run.setChecked(BatchRun::Filter, false);
    EXPECT_EQ(b.run.BatchFilterCount(), 0);

    QStringList many;
    for (int i = 1; i <= 101; ++i)
        many.append(folder + QString::number(i) + ".flt");
    b.bed.t.prompter.fileLists.push_back(many);
    b.run.setChecked(BatchRun::Filter, true);
    EXPECT_EQ(b.run.BatchFilterFiles(), many.mid(0, 100));
}

TEST(DialCombo, SortedWithTheDefaultEntrySelectedWhenListed)
{
    BatchBed b;
    b.dialUp.names = {"work", "Home", "Provider"};
    b.p.dialUp.DialUpEntry = "Provider";
    b.run.setDialUpChosen(true);
    EXPECT_EQ(b.run.entries(), (QStringList{"Home", "Provider", "work"}));
    EXPECT_EQ(b.run.selectedEntry(), "Provider");
    b.p.dialUp.DialUpEntry = "Gone";
    b.run.FillDialCombo();
    EXPECT_TRUE(b.run.selectedEntry().isEmpty());

    // Run Now hands the chosen entry to the link's default, not to the settings.
    b.run.setSelectedEntry("Home");
    b.run.setDialUpChosen(false);
    b.run.cmdRunNow_Click();
    EXPECT_EQ(b.p.dialUp.DialUpEntry, "Home");
    EXPECT_NE(b.p.settings.DialUpEntry, "Home");
}

TEST(Countdown, TextsOfTheTimeLeft)
{
    struct Case {
        const char* at;
        const char* runTime;
        int runDay;  // days after today
        const char* shown;
    };
    const Case cases[] = {
        {"11:00:01", "12:00:00", 0, "00:59:59"},
        {"11:00:00", "12:00:00", 0, "01:00:00"},
        {"11:00:00", "10:00:00", 1, "22:59:59"},  // one second short of the true 23 hours
        {"00:00:00", "23:59:59", 0, "23:59:59"},
        {"23:59:59", "23:59:59", 1, "23:59:59"},
        {"12:00:05", "12:00:00", 0, "00:00:00"},  // past: never negative
        {"09:00:00", "12:00:00", -1, "00:00:00"},  // a day gone by: due
    };
    const QDate today(2026, 3, 14);
    for (const Case& c : cases) {
        const QDateTime now(today, QTime::fromString(c.at, "HH:mm:ss"));
        const qint64 left = countdown::remaining(today.addDays(c.runDay), QTime::fromString(c.runTime, "HH:mm:ss"), now);
        EXPECT_EQ(countdown::text(left),
                  "Countdown to next Global Batch Process execution:  " + QString(c.shown) + " remaining.")
            << c.at << " " << c.runTime;
    }
    EXPECT_EQ(countdown::text(100 * 3600), "Countdown to next Global Batch Process execution:  100:00:00 remaining.");
}

TEST(Countdown, ScheduledTodayOrTomorrowAndStartedWhenDue)
{
    BatchBed b;
    ASSERT_TRUE(b.run.scheduleRun("12", "00", "00", false));
    EXPECT_EQ(b.run.BatchRunDate(), b.now.date());
    EXPECT_TRUE(b.run.countingDown());
    b.now = b.now.addSecs(1);
    b.run.countdownTick();
    EXPECT_EQ(b.run.infoText(), "Countdown to next Global Batch Process execution:  00:59:59 remaining.");
    EXPECT_EQ(b.run.state(), BatchRun::State::Waiting);

    BatchBed later;
    ASSERT_TRUE(later.run.scheduleRun("10", "00", "00", false));
    EXPECT_EQ(later.run.BatchRunDate(), later.now.date().addDays(1));
    later.run.countdownTick();
    EXPECT_EQ(later.run.infoText(), "Countdown to next Global Batch Process execution:  22:59:59 remaining.");

    // A machine that slept through the run day starts the run at its next tick.
    QSignalSpy finished(&later.run, &BatchRun::finished);
    later.now = QDateTime(later.now.date().addDays(2), QTime(8, 0, 0));
    later.run.countdownTick();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(later.run.countingDown());
    EXPECT_EQ(later.infos.mid(later.infos.size() - 2), (QStringList{"Starting Global Batch Process....", Done}));
}

TEST(Scheduler, FieldsOutOfRangeAreToldAndReset)
{
    BatchBed b;
    Scheduler s(b.p, b.run);
    struct Case {
        Scheduler::Field field;
        const char* typed;
        const char* kept;
        const char* told;  // nullptr: accepted
    };
    const Case cases[] = {
        {Scheduler::Hour, "24", "12", "You must enter a value between 0 and 23."},
        {Scheduler::Hour, "23", "23", nullptr},
        {Scheduler::Hour, "", "", nullptr},  // no number: 0
        {Scheduler::Hour, "-1", "12", "You must enter a value between 0 and 23."},
        {Scheduler::Minute, "60", "00", "You must enter a value between 0 and 59."},
        {Scheduler::Minute, "5x", "5x", nullptr},  // the leading number counts
        {Scheduler::Second, "99", "00", "You must enter a value between 0 and 59."},
    };
    for (const Case& c : cases) {
        b.bed.t.prompter.shown.clear();
        EXPECT_EQ(s.setText(c.field, c.typed), QString(c.kept)) << c.typed;
        EXPECT_EQ(s.text(c.field), QString(c.kept));
        if (c.told) {
            ASSERT_EQ(b.bed.t.prompter.shown.size(), 1) << c.typed;
            EXPECT_EQ(b.bed.t.prompter.shown[0].text, c.told);
            EXPECT_EQ(b.bed.t.prompter.shown[0].title, "Tolvane");
        } else {
            EXPECT_TRUE(b.bed.t.prompter.shown.isEmpty()) << c.typed;
        }
    }
}

TEST(Scheduler, OkSchedulesOnlyATimeOfDay)
{
    BatchBed b;
    Scheduler s(b.p, b.run);
    s.setText(Scheduler::Minute, "5x");
    EXPECT_FALSE(s.cmdOK_Click());
    EXPECT_FALSE(b.run.countingDown());
    EXPECT_TRUE(b.run.runNowEnabled());
    EXPECT_TRUE(QFile::exists(b.p.errors.logPath()));  // told to the central handler

    s.setText(Scheduler::Minute, "30");
    s.setEveryday(true);
    EXPECT_TRUE(s.cmdOK_Click());
    EXPECT_EQ(b.run.BatchRunTime(), QTime(12, 30, 0));
    EXPECT_TRUE(b.run.BatchEveryday());
    EXPECT_TRUE(b.run.countingDown());
    EXPECT_FALSE(b.run.runNowEnabled());

    // Cancel forgets the schedule.
    b.run.cmdCancel_Click();
    EXPECT_FALSE(b.run.BatchEveryday());
    EXPECT_FALSE(b.run.countingDown());
}
