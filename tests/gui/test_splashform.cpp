#include "gui/support/MainFormFixture.h"
#include "ui/ImageFormats.h"
#include "ui/LayoutUnits.h"
#include "ui/SplashForm.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace tolvane;

namespace {

struct Splash {
    SplashForm form;
    QSignalSpy started{&form, &SplashForm::startRequested};
    QSignalSpy exited{&form, &SplashForm::exitRequested};

    QLabel* label(const char* name) { return form.findChild<QLabel*>(QLatin1String(name)); }
    QPushButton* button() { return form.findChild<QPushButton*>(QStringLiteral("Load")); }
};

QColor textColour(QLabel* label)
{
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText);
}

}  // namespace

class TestSplashForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tolvane::testing::quietOffscreenNotes(); }
    void missingFormatsNameTheirPackages_data();
    void missingFormatsNameTheirPackages();
    void opensWaitingToStart();
    void theButtonDoesWhatItsCaptionSays_data();
    void theButtonDoesWhatItsCaptionSays();
    void theStartErrorIsRedAndOnlyEnds();
    void theAboutBoxHidesTheLoadingLine();
    void escapeNeverStartsAnything();
};

void TestSplashForm::missingFormatsNameTheirPackages_data()
{
    QTest::addColumn<QList<QByteArray>>("supported");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("packages");
    QTest::newRow("all there") << QList<QByteArray>{"bmp", "gif", "jpeg", "pcx", "png", "tiff"} << QStringList{}
                               << QStringList{};
    QTest::newRow("no tiff plugin") << QList<QByteArray>{"bmp", "jpeg", "jpg", "pcx", "png"} << QStringList{"TIFF"}
                                    << QStringList{"qt6-image-formats-plugins"};
    QTest::newRow("no jpeg") << QList<QByteArray>{"bmp", "pcx", "tif", "tiff"} << QStringList{"JPEG"}
                             << QStringList{"libqt6gui6"};
    QTest::newRow("no pcx reader built in") << QList<QByteArray>{"bmp", "jpeg", "tiff"} << QStringList{"PCX"}
                                            << QStringList{};
    QTest::newRow("nothing") << QList<QByteArray>{} << QStringList{"JPEG", "BMP", "PCX", "TIFF"}
                             << QStringList{"libqt6gui6", "qt6-image-formats-plugins"};
}

void TestSplashForm::missingFormatsNameTheirPackages()
{
    QFETCH(QList<QByteArray>, supported);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, packages);
    const QList<ImageFormat> found = missingImageFormats(supported);
    QStringList captions;
    for (const ImageFormat& format : found)
        captions << format.caption;
    QCOMPARE(captions, missing);
    if (found.isEmpty())
        return;
    const QString advice = missingFormatsAdvice(found);
    for (const QString& caption : missing)
        QVERIFY2(advice.contains(caption), qPrintable(advice));
    if (packages.isEmpty())
        QVERIFY2(!advice.contains("apt install"), qPrintable(advice));
    else
        QVERIFY2(advice.contains("sudo apt install " + packages.join(' ') + "<"), qPrintable(advice));
    QCOMPARE(advice.contains("build Tolvane again"), missing.contains("PCX"));
}

void TestSplashForm::opensWaitingToStart()
{
    Splash s;
    s.form.present();
    QCOMPARE(s.form.windowTitle(), QStringLiteral("Tolvane"));
    QCOMPARE(s.button()->text(), QStringLiteral("Start Tolvane..."));
    const QList<QLabel*> labels = s.form.findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [](QLabel* l) { return l->text() == QLatin1String("Tolvane Version 1.0"); }));
    QVERIFY(s.label("Label1") && s.label("Label4"));
    QCOMPARE(s.label("Loading")->text(), QStringLiteral("Loading Tolvane.  Please wait...."));
    QVERIFY(!s.label("Loading")->isVisible());
    QVERIFY(!(s.form.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
    QCOMPARE(s.form.minimumSize(), s.form.maximumSize());  // a fixed frame
    const QSize design = LayoutUnits::of(&s.form).pixels(5655, 4215);
    QVERIFY(s.form.width() >= design.width() && s.form.height() >= design.height());
    QCOMPARE(s.form.focusWidget(), s.button());
}

void TestSplashForm::theButtonDoesWhatItsCaptionSays_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("exits");
    QTest::addColumn<bool>("staysVisible");
    QTest::newRow("start") << "Start Tolvane..." << 1 << 0 << true;
    QTest::newRow("starting") << "Starting..." << 1 << 0 << true;
    QTest::newRow("exit") << "Exit Tolvane" << 0 << 1 << true;
    QTest::newRow("about box") << "OK" << 0 << 0 << false;
}

void TestSplashForm::theButtonDoesWhatItsCaptionSays()
{
    QFETCH(QString, caption);
    QFETCH(int, starts);
    QFETCH(int, exits);
    QFETCH(bool, staysVisible);
    Splash s;
    s.form.present();
    s.form.setButtonCaption(caption);
    s.button()->click();
    QCOMPARE(s.started.size(), starts);
    QCOMPARE(s.exited.size(), exits);
    QCOMPARE(s.form.isVisible(), staysVisible);
}

void TestSplashForm::theStartErrorIsRedAndOnlyEnds()
{
    Splash s;
    s.form.showStartError(QStringLiteral("Install qt6-image-formats-plugins."));
    QVERIFY(s.form.isVisible());
    QCOMPARE(s.label("Label1")->text(), QStringLiteral("Error starting Tolvane!"));
    QCOMPARE(s.label("Label4")->text(), QStringLiteral("Install qt6-image-formats-plugins."));
    QCOMPARE(textColour(s.label("Label1")), QColor(Qt::red));
    QCOMPARE(textColour(s.label("Label4")), QColor(Qt::red));
    QCOMPARE(s.button()->text(), QStringLiteral("Exit Tolvane"));
    s.button()->click();
    QCOMPARE(s.exited.size(), 1);
    QCOMPARE(s.started.size(), 0);
}

void TestSplashForm::theAboutBoxHidesTheLoadingLine()
{
    Splash s;
    s.form.present();
    s.form.showLoading();
    QVERIFY(s.label("Loading")->isVisible());
    s.form.hide();

    s.form.showAsAbout();
    QVERIFY(s.form.isVisible());
    QCOMPARE(s.button()->text(), QStringLiteral("OK"));
    QVERIFY(!s.label("Loading")->isVisible());
    s.button()->click();
    QVERIFY(!s.form.isVisible());
    QCOMPARE(s.started.size() + s.exited.size(), 0);
}

void TestSplashForm::escapeNeverStartsAnything()
{
    Splash s;
    s.form.present();
    QTest::keyClick(&s.form, Qt::Key_Escape);  // waiting after a declined tutorial: Escape ends
    QCOMPARE(s.exited.size(), 1);
    QCOMPARE(s.started.size(), 0);

    s.form.showAsAbout();
    QTest::keyClick(&s.form, Qt::Key_Escape);
    QVERIFY(!s.form.isVisible());
    QCOMPARE(s.exited.size(), 1);
}

QTEST_MAIN(TestSplashForm)
#include "test_splashform.moc"
