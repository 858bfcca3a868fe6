// Every caption of every window is whole at the desktop's default font: no
// button, label, box title or tab shows less than its text.

#include "gui/support/CaptionFit.h"
#include "gui/support/MainFormFixture.h"
#include "ui/HelpViewer.h"
#include "ui/ImageFormats.h"
#include "ui/SelHdrRetrieve.h"
#include "ui/SplashForm.h"
#include "ui/TipBox.h"
#include "ui/UserForm.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

// Fails the test with every clipped caption of the window, after checking that
// the look found the captions the window is known to show.
#define VERIFY_CAPTIONS_FIT(window, state, expectedCaptions)                                                        \
    do {                                                                                                           \
        const CaptionCheck check = checkCaptions(window);                                                          \
        for (const QString& caption : QStringList(expectedCaptions))                                               \
            QVERIFY2(check.measured.contains(caption),                                                             \
                     qPrintable(QStringLiteral("%1: \"%2\" was not measured").arg(state, caption)));               \
        QVERIFY2(check.clipped.isEmpty(), qPrintable(state + QStringLiteral(":\n") + check.clipped.join(u'\n'))); \
    } while (false)

void moveOver(QWidget* widget)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void enter(QWidget* widget)
{
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &event);
}

// Shows the armed tip at once instead of half a second later.
QString showTip(TipBox& tips)
{
    tips.timer().stop();
    tips.ShowTip();
    return tips.TipText;
}

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    return folder.isEmpty() || !QDir().mkpath(folder) ? QString() : folder;
}

}  // namespace

class TestCaptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { quietOffscreenNotes(); }
    void theCheckSeesAClippedCaption();
    void startUpWindow_data();
    void startUpWindow();
    void mainWindowTabs();
    void mainWindowTips();
    void preferencesTabsAndTips();
    void selectiveRetrieval();
    void helpViewer();
    void screenshots();
};

// A button made narrower than its caption, a label shorter than its wrapped
// lines and a tab squeezed by its bar are all reported; whole ones are not.
void TestCaptions::theCheckSeesAClippedCaption()
{
    QWidget window;
    auto* whole = new QPushButton(QStringLiteral("&Whole"), &window);
    whole->setGeometry(QRect(QPoint(0, 0), whole->sizeHint()));
    auto* narrow = new QPushButton(QStringLiteral("Start Tolvane..."), &window);
    narrow->setGeometry(QRect(QPoint(0, 40), narrow->sizeHint() - QSize(10, 0)));
    auto* wrapped = new QLabel(QStringLiteral("A paragraph long enough to take a few lines at this width."), &window);
    wrapped->setWordWrap(true);
    wrapped->setGeometry(0, 80, 120, wrapped->fontMetrics().height());
    auto* tabs = new QTabWidget(&window);
    tabs->addTab(new QWidget, QStringLiteral("A Long Tab Caption"));
    tabs->addTab(new QWidget, QStringLiteral("Another Long One"));
    tabs->setGeometry(0, 160, 100, 80);
    window.resize(300, 300);
    window.show();

    const CaptionCheck check = checkCaptions(window);
    QVERIFY(check.measured.contains(QStringLiteral("Whole")));
    const QString report = check.clipped.join(u'\n');
    QCOMPARE(check.clipped.size(), 4);
    QVERIFY2(report.contains(QStringLiteral("\"Start Tolvane...\"")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("\"A paragraph long")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("\"A Long Tab Caption\"")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("\"Another Long One\"")), qPrintable(report));

    // Whole in itself but half outside its window.
    narrow->setGeometry(QRect(QPoint(window.width() - narrow->sizeHint().width() / 2, 40), narrow->sizeHint()));
    QVERIFY(checkCaptions(window).clipped.join(u'\n').contains(QStringLiteral("\"Start Tolvane...\"")));
}

void TestCaptions::startUpWindow_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("waiting") << "waiting" << QStringList{"Start Tolvane...", "Tolvane Version 1.0", "Welcome to Tolvane"};
    QTest::newRow("loading") << "loading" << QStringList{"Starting...", "Loading Tolvane.  Please wait...."};
    QTest::newRow("start error") << "start error" << QStringList{"Exit Tolvane", "Error starting Tolvane!"};
    QTest::newRow("about box") << "about box" << QStringList{"OK", "Tolvane Version 1.0"};
}

void TestCaptions::startUpWindow()
{
    QFETCH(QString, state);
    QFETCH(QStringList, captions);
    SplashForm splash;
    if (state == QLatin1String("start error")) {
        splash.showStartError(missingFormatsAdvice(requiredImageFormats()));
    } else if (state == QLatin1String("about box")) {
        splash.showAsAbout();
    } else {
        splash.present();
        if (state == QLatin1String("loading")) {
            splash.setButtonCaption(SplashForm::startingCaption());
            splash.showLoading();
        }
    }
    VERIFY_CAPTIONS_FIT(splash, state, captions);
}

// At the smallest size the window takes, on each main tab and each page of the group lists.
void TestCaptions::mainWindowTabs()
{
    MainFormFixture f;
    f.form.resize(f.form.minimumSize());
    QCOMPARE(f.form.size(), f.form.minimumSize());
    VERIFY_CAPTIONS_FIT(f.form, QStringLiteral("Articles tab"),
                        (QStringList{"Filter Options", "Headers Currently Flagged for Download", "Articles",
                                     "NewsGroups"}));
    f.child<QTabWidget>(QStringLiteral("SSTab1"))->setCurrentIndex(1);
    auto* groupPages = f.child<QTabWidget>(QStringLiteral("tabNews"));
    for (int page = 0; page < groupPages->count(); ++page) {
        groupPages->setCurrentIndex(page);
        VERIFY_CAPTIONS_FIT(f.form, QStringLiteral("NewsGroups tab, ") + groupPages->tabText(page),
                            (QStringList{"Available NewsGroups", "Unsubscribed Groups", "Subscribed Groups"}));
    }
}

void TestCaptions::mainWindowTips()
{
    MainFormFixture f;
    f.child<QTabWidget>(QStringLiteral("SSTab1"))->setCurrentIndex(1);
    auto* groupPages = f.child<QTabWidget>(QStringLiteral("tabNews"));
    const std::pair<int, const char*> buttons[] = {
        {0, "Subscribe"}, {0, "SubscribeAll"}, {1, "Unsubscribe"}, {1, "UnsubscribeAll"}};
    for (const auto& [page, button] : buttons) {
        groupPages->setCurrentIndex(page);
        enter(f.child<QWidget>(QLatin1String(button)));
        const QString tip = showTip(f.form.tips());
        VERIFY_CAPTIONS_FIT(f.form, QStringLiteral("tip of ") + QLatin1String(button), QStringList{tip});
    }
}

void TestCaptions::preferencesTabsAndTips()
{
    MainFormFixture f;
    UserForm form(*f.program, f.program.noDialUp, f.form);
    form.show();
    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("SSTab1"));
    const QStringList controls[] = {{"DefaultNews", "Label6"}, {"DataDir", "BinaryDir"},
                                    {"ArticleExpire", "LineMin", "LogFile"}, {"EnableSecurity"}};
    QCOMPARE(tabs->count(), int(std::size(controls)));
    auto* tips = form.findChild<TipBox*>();
    QVERIFY(tips);
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        const QString name = tabs->tabText(tab);
        VERIFY_CAPTIONS_FIT(form, name, (QStringList{name, "Settings", "OK", "Cancel", "Apply"}));
        for (const QString& control : controls[tab]) {
            moveOver(form.findChild<QWidget*>(control));
            const QString tip = showTip(*tips);
            VERIFY_CAPTIONS_FIT(form, name + QStringLiteral(", tip of ") + control, QStringList{tip});
        }
        tips->hide();
    }
}

void TestCaptions::selectiveRetrieval()
{
    MainFormFixture f({{"alt.binaries.pictures", true}, {"comp.lang.c", false}});
    f.form.runCommand(QStringLiteral("mnuSelHdrRetrieve"));
    SelHdrRetrieve* dialog = f.form.selHdrRetrieve();
    QVERIFY(dialog && dialog->isVisible());
    for (int tab = 0; tab < dialog->SelTab->count(); ++tab) {
        dialog->SelTab->setCurrentIndex(tab);
        VERIFY_CAPTIONS_FIT(*dialog, dialog->SelTab->tabText(tab),
                            (QStringList{"Subscribed", "Unsubscribed", "Retrieve", "Close",
                                         dialog->Label10->text()}));
    }
}

void TestCaptions::helpViewer()
{
    HelpViewer help;
    help.showTopic(HelpViewer::Tutorial);
    VERIFY_CAPTIONS_FIT(help, QStringLiteral("tutorial"), (QStringList{"Back", "Forward", "Contents"}));
}

// Pictures of the start-up window and the main window, when the test run collects them.
void TestCaptions::screenshots()
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        QSKIP("TOLVANE_SCREENSHOTS names no folder that can be made");
    SplashForm splash;
    splash.present();
    QVERIFY(splash.grab().save(folder + QStringLiteral("/startup.png")));
    MainFormFixture f({{"alt.binaries.pictures", true}, {"comp.lang.c", false}});
    QVERIFY(f.form.grab().save(folder + QStringLiteral("/main-articles.png")));
    f.child<QTabWidget>(QStringLiteral("SSTab1"))->setCurrentIndex(1);
    QCoreApplication::processEvents();
    QVERIFY(f.form.grab().save(folder + QStringLiteral("/main-newsgroups.png")));
}

QTEST_MAIN(TestCaptions)
#include "test_captions.moc"
