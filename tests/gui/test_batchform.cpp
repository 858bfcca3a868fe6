#include "base/DesktopNotice.h"
#include "batch/BatchRun.h"
#include "batch/Scheduler.h"
#include "gui/support/CaptionFit.h"
#include "gui/support/MainFormFixture.h"
#include "support/AnsweringDialUp.h"
#include "support/TestProgram.h"
#include "ui/BatchForm.h"
#include "ui/Schedule.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    return folder.isEmpty() || !QDir().mkpath(folder) ? QString() : folder;
}

// A batch window of its own over a program with scripted dial-up entries.
struct DialUpSession {
    explicit DialUpSession(bool editor = false)
    {
        dialUp.names = {"work", "Home", "Provider"};
        dialUp.editor = editor;
        t->startup.DialUpAvailable = true;
        t->dialUp.DialUpEntry = "Provider";
        t->dialUp.tickMs = 1;
        form = std::make_unique<BatchForm>(*t);  // loaded once dial-up is known to be there
    }
    ScriptedDialUp dialUp;
    TestProgram t{dialUp};
    std::unique_ptr<BatchForm> form;
};

// Keeps the notices a batch window gives instead of showing them.
struct KeptNotices : DesktopNotice {
    explicit KeptNotices(QStringList& kept) : kept_(kept) {}
    void show(const QString& title, const QString& line) override { kept_ << title + QStringLiteral(" | ") + line; }
    QStringList& kept_;
};

BatchForm* openBatch(MainFormFixture& f)
{
    f.form.runCommand(QStringLiteral("GlobalBatch"));
    return f.form.batchWindow();
}

}  // namespace

class TestBatchForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { quietOffscreenNotes(); }
    void opensFromTheMainWindowOnceWithItsCaptions();
    void theDialUpChoice();
    void theFilterBoxAsksForFiles();
    void scheduleCountsDown();
    void aOneOffRunClosesTheWindowAndShowsTheMainWindow();
    void aRunThatFellShortKeepsItsSummaryInTheWindow();
    void anEverydayRunMinimisesAndKeepsItsBoxes();
    void cancelDuringTheDialStopsTheRunAndCloses();
    void aRunEndingWhileNoWindowIsActiveIsToldOnTheDesktop();
};

void TestBatchForm::opensFromTheMainWindowOnceWithItsCaptions()
{
    MainFormFixture f;
    BatchForm* batch = openBatch(f);
    QVERIFY(batch);
    QVERIFY(batch->isVisible());
    QVERIFY(!f.form.isHidden());
    f.form.runCommand(QStringLiteral("GlobalBatch"));
    QCOMPARE(f.form.batchWindow(), batch);  // one at a time

    QCOMPARE(batch->windowTitle(), QStringLiteral("Global Batch Processing"));
    QCOMPARE(batch->minimumSize(), batch->maximumSize());
    QVERIFY(!(batch->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!batch->isModal());
    const std::pair<QAbstractButton*, const char*> captions[] = {
        {batch->BatchNewHeader, "Retrieve &New Headers"}, {batch->BatchFilter, "Process Header &Filter"},
        {batch->BatchGetBodies, "Retrieve Matching &Articles"}, {batch->BatchDecode, "&Decode Binaries"},
        {batch->Direct, "Direct Network &Link"}, {batch->DUN, "Dial-&Up Networking Link"},
        {batch->cmdDialProps, "Set TAPI Dialing Properties..."}, {batch->Disconnect, "Disconnect When Finished"},
        {batch->cmdSchedule, "&Schedule"}, {batch->cmdRunNow, "&Run Now"}, {batch->cmdCancel, "&Cancel"},
    };
    for (const auto& [button, caption] : captions)
        QCOMPARE(button->text(), QString::fromLatin1(caption));
    QCOMPARE(batch->Label1->text(), QStringLiteral("Select the Tolvane processes you wish to run for this Global Batch "
                                                   "session, and then choose the appropriate connection type."));
    QCOMPARE(batch->SSFrame1->title(), QStringLiteral("Global Batch Processing"));
    QCOMPARE(batch->SSFrame2->title(), QStringLiteral("Operations to Perform"));
    QCOMPARE(batch->Frame1->title(), QStringLiteral("Network Connection Type"));
    QCOMPARE(batch->Label2->text(), QStringLiteral("Processing Status:"));

    // At the start: nothing checked, the direct link, no dial-up on this machine.
    for (QCheckBox* box : {batch->BatchNewHeader, batch->BatchFilter, batch->BatchGetBodies, batch->BatchDecode})
        QVERIFY(!box->isChecked());
    QVERIFY(batch->Direct->isChecked());
    QVERIFY(!batch->DUN->isEnabled());
    QCOMPARE(batch->DUN->toolTip(), BatchForm::noDialUpTip());
    QVERIFY(batch->cmbRASEntry->isHidden());
    QVERIFY(batch->cmdDialProps->isHidden());
    QVERIFY(batch->Disconnect->isHidden());
    QVERIFY(batch->cmdRunNow->isEnabled());
    QVERIFY(batch->cmdSchedule->isEnabled());
    const CaptionCheck fit = checkCaptions(*batch);
    QVERIFY2(fit.clipped.isEmpty(), qPrintable(fit.clipped.join('\n')));

    QTest::mouseClick(batch->cmdCancel, Qt::LeftButton);
    QTRY_VERIFY(!f.form.batchWindow());
    QVERIFY(openBatch(f));  // a new window
}

void TestBatchForm::theDialUpChoice()
{
    {
        DialUpSession s;
        s.form->show();
        QTest::mouseClick(s.form->DUN, Qt::LeftButton);
        QVERIFY(s.form->DUN->isChecked());
        QVERIFY(s.form->cmbRASEntry->isVisible());
        QVERIFY(s.form->Disconnect->isVisible());
        QVERIFY(s.form->cmdDialProps->isVisible());
        QVERIFY(!s.form->cmdDialProps->isEnabled());  // no editor offered
        QStringList listed;
        for (int i = 0; i < s.form->cmbRASEntry->count(); ++i)
            listed.append(s.form->cmbRASEntry->itemText(i));
        QCOMPARE(listed, (QStringList{"Home", "Provider", "work"}));
        QCOMPARE(s.form->cmbRASEntry->currentText(), QStringLiteral("Provider"));
        s.form->cmbRASEntry->setCurrentIndex(0);
        QCOMPARE(s.form->run().selectedEntry(), QStringLiteral("Home"));
        QTest::mouseClick(s.form->Disconnect, Qt::LeftButton);
        QVERIFY(s.form->run().disconnectWhenFinished());
        QTest::mouseClick(s.form->Direct, Qt::LeftButton);
        QVERIFY(s.form->cmbRASEntry->isHidden());
        QVERIFY(!s.form->run().dialUpChosen());
    }
    DialUpSession s(true);
    s.form->show();
    QTest::mouseClick(s.form->DUN, Qt::LeftButton);
    QVERIFY(s.form->cmdDialProps->isEnabled());
    QTest::mouseClick(s.form->cmdDialProps, Qt::LeftButton);
    QCOMPARE(s.dialUp.editorOpened, 1);
    if (const QString folder = screenshotFolder(); !folder.isEmpty())
        QVERIFY(s.form->grab().save(folder + QStringLiteral("/batch-dialup.png")));
}

void TestBatchForm::theFilterBoxAsksForFiles()
{
    MainFormFixture f;
    BatchForm* batch = openBatch(f);
    f.program.prompter.fileLists.push_back(std::nullopt);
    QTest::mouseClick(batch->BatchFilter, Qt::LeftButton);
    QVERIFY(!batch->BatchFilter->isChecked());
    const QString folder = f.program->settings.programFolder() + "/Filters/";
    f.program.prompter.fileLists.push_back(QStringList{folder + "a.flt", folder + "b.flt", folder + "c.flt"});
    QTest::mouseClick(batch->BatchFilter, Qt::LeftButton);
    QVERIFY(batch->BatchFilter->isChecked());
    QCOMPARE(batch->run().BatchFilterCount(), 3);
    QCOMPARE(f.program.prompter.fileDialogs.last().folder, f.program->settings.programFolder() + "/Filters");
}

void TestBatchForm::scheduleCountsDown()
{
    MainFormFixture f;
    BatchForm* batch = openBatch(f);
    QDateTime now(QDate(2026, 3, 14), QTime(11, 0, 0));
    batch->run().clock = [&] { return now; };
    for (QCheckBox* box : {batch->BatchNewHeader, batch->BatchGetBodies, batch->BatchDecode})
        QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(batch->cmdSchedule, Qt::LeftButton);
    Schedule* schedule = batch->scheduler();
    QVERIFY(schedule);
    QVERIFY(schedule->isVisible());
    QCOMPARE(schedule->windowTitle(), QStringLiteral("Global Batch Processing Scheduler"));
    QVERIFY(!(schedule->windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(schedule->Label1->text(),
             QStringLiteral("Enter the appropriate scheduling information for this Global Batch Processing session."));
    QCOMPARE(schedule->Frame1->title(), QStringLiteral("Enter Scheduler Options"));
    QCOMPARE(schedule->Label2->text(), QStringLiteral("Starting Time:"));
    QCOMPARE(schedule->Today->text(), QStringLiteral("Run Process Only Once"));
    QCOMPARE(schedule->Everyday->text(), QStringLiteral("Run Process Every Day"));
    QVERIFY(schedule->Today->isChecked());
    QCOMPARE(schedule->Hour->selectedText(), QStringLiteral("12"));
    QCOMPARE(schedule->Minute->text(), QStringLiteral("00"));
    const CaptionCheck fit = checkCaptions(*schedule);
    QVERIFY2(fit.clipped.isEmpty(), qPrintable(fit.clipped.join('\n')));

    // 24 o'clock is refused and 12 put back; the minutes typed over.
    QTest::keyClicks(schedule->Hour, "24");
    QCOMPARE(f.program.prompter.lastText(), QStringLiteral("You must enter a value between 0 and 23."));
    QCOMPARE(schedule->Hour->text(), QStringLiteral("12"));
    schedule->Minute->selectAll();
    QTest::keyClicks(schedule->Minute, "30");
    QTest::mouseClick(schedule->Everyday, Qt::LeftButton);
    if (const QString folder = screenshotFolder(); !folder.isEmpty())
        QVERIFY(schedule->grab().save(folder + QStringLiteral("/batch-schedule.png")));
    QTest::mouseClick(schedule->cmdOK, Qt::LeftButton);
    QTRY_VERIFY(!batch->scheduler());
    QVERIFY(!batch->cmdRunNow->isEnabled());
    QVERIFY(!batch->cmdSchedule->isEnabled());
    QVERIFY(batch->run().countingDown());
    QCOMPARE(batch->run().BatchRunTime(), QTime(12, 30, 0));
    QVERIFY(batch->BatchDecode->isChecked());

    now = now.addSecs(1);
    batch->run().countdownTick();
    QCOMPARE(batch->InfoBox->text(),
             QStringLiteral("Countdown to next Global Batch Process execution:  01:29:59 remaining."));

    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        return;
    QVERIFY(batch->grab().save(folder + QStringLiteral("/batch-countdown.png")));
}

void TestBatchForm::aOneOffRunClosesTheWindowAndShowsTheMainWindow()
{
    MainFormFixture f;
    f.form.hide();
    QPointer<BatchForm> batch = openBatch(f);
    QTest::mouseClick(batch->BatchDecode, Qt::LeftButton);
    QTest::mouseClick(batch->cmdRunNow, Qt::LeftButton);
    QTRY_VERIFY(!batch);
    QVERIFY(f.form.isVisible());
    // What it did stays in the status bar.
    QCOMPARE(f.program->status.statusLine(), QStringLiteral("Global batch: Decoding: 0 files decoded."));
}

void TestBatchForm::aRunThatFellShortKeepsItsSummaryInTheWindow()
{
    MainFormFixture f;
    QPointer<BatchForm> batch = openBatch(f);
    const QString gone = f.program->filter.filtersFolder() + QStringLiteral("/gone.flt");
    f.program.prompter.fileLists.push_back(QStringList{gone});
    QTest::mouseClick(batch->BatchFilter, Qt::LeftButton);
    QVERIFY(batch->lblFilterFiles->isVisible());
    QCOMPARE(batch->lblFilterFiles->text(), QStringLiteral("Filters: gone.flt"));
    QTest::mouseClick(batch->BatchDecode, Qt::LeftButton);
    QTest::mouseClick(batch->cmdRunNow, Qt::LeftButton);
    QVERIFY(batch);
    QVERIFY(batch->isVisible());
    QCOMPARE(batch->InfoBox->text(), QStringLiteral("Batch processing ended; not every step did all it was asked."));
    QCOMPARE(batch->lblSummary->text(),
             QStringLiteral("gone.flt: 0 articles flagged; failed: The filter file %1 could not be read; it was "
                            "passed over.\nDecoding: 0 files decoded.")
                 .arg(gone));
    QVERIFY(batch->BatchFilter->isChecked());  // left for the next run
    QVERIFY(!batch->BatchDecode->isChecked());
    QVERIFY(batch->cmdRunNow->isEnabled());
}

void TestBatchForm::anEverydayRunMinimisesAndKeepsItsBoxes()
{
    MainFormFixture f;
    QPointer<BatchForm> batch = openBatch(f);
    QDateTime now(QDate(2026, 3, 14), QTime(11, 0, 0));
    batch->run().clock = [&] { return now; };
    QTest::mouseClick(batch->BatchDecode, Qt::LeftButton);
    QVERIFY(batch->run().scheduleRun("11", "00", "00", true));
    batch->run().countdownTick();
    QVERIFY(batch);
    QVERIFY(batch->windowState() & Qt::WindowMinimized);
    QVERIFY(batch->BatchDecode->isChecked());
    QCOMPARE(batch->run().BatchRunDate(), QDate(2026, 3, 15));
    QVERIFY(batch->run().countingDown());
    QVERIFY(!batch->cmdRunNow->isEnabled());
}

void TestBatchForm::cancelDuringTheDialStopsTheRunAndCloses()
{
    auto s = std::make_unique<DialUpSession>();
    s->t->dialUp.tickMs = 1000;  // the line stays silent: the wait would take a minute
    QPointer<BatchForm> batch = s->form.get();
    batch->setAttribute(Qt::WA_DeleteOnClose, false);
    batch->show();
    QTest::mouseClick(batch->DUN, Qt::LeftButton);
    QTimer::singleShot(50, batch, [batch] {
        QVERIFY(batch->run().running());
        QVERIFY(batch->lblRasTry->text() == QStringLiteral("(Attempt 1)"));
        QTest::mouseClick(batch->cmdCancel, Qt::LeftButton);
        QVERIFY(batch->isHidden());  // gone from the screen at once
    });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(batch->cmdRunNow, Qt::LeftButton);
    QVERIFY(clock.elapsed() < 900);
    QVERIFY(!batch->run().running());
    QCOMPARE(batch->run().state(), BatchRun::State::Closed);
    QCOMPARE(s->dialUp.dialled.size(), 1);
    QCOMPARE(s->t->connection.ActiveOperation, Operation::None);
}

QTEST_MAIN(TestBatchForm)
#include "test_batchform.moc"

void TestBatchForm::aRunEndingWhileNoWindowIsActiveIsToldOnTheDesktop()
{
    MainFormFixture f;
    QStringList notices;
    QPointer<BatchForm> batch = openBatch(f);
    batch->setDesktopNotice(std::make_unique<KeptNotices>(notices));

    QDateTime now(QDate(2026, 3, 14), QTime(11, 0, 0));
    batch->run().clock = [&] { return now; };
    QTest::mouseClick(batch->BatchDecode, Qt::LeftButton);
    QVERIFY(batch->run().scheduleRun("11", "00", "00", true));

    // The user is at the window: the summary is there to read, nothing more is told.
    batch->showNormal();
    batch->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(batch));
    batch->run().countdownTick();
    QCOMPARE(batch->run().lastOutcome().steps.size(), 1);
    QVERIFY(notices.isEmpty());

    // The next day's run while the user is in another program: one notice, how it ended and what it did.
    QApplication::setActiveWindow(nullptr);
    QVERIFY(!QApplication::activeWindow());
    now = now.addDays(1);
    batch->run().countdownTick();
    QCOMPARE(notices, QStringList{QStringLiteral("Tolvane batch done | Summary: 0 headers stored, 0 articles flagged, "
                                                 "0 posts fetched, 0 files decoded.")});
}
