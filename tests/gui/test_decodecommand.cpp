#include "decode/UuEncode.h"
#include "gui/support/MainFormFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace tolvane;
using namespace tolvane::testing;

// "Decode All &Binaries" and the toolbar's Decode both run the decode run.
class TestDecodeCommand : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { quietOffscreenNotes(); }
    void menuItemAndToolbarKeyDecode();
};

namespace {

void post(const QString& folder, const QString& uueName, const QByteArray& fileName)
{
    QFile file(folder + u'/' + uueName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(uuencode(sampleBytes(500), fileName, {"\r\n"}));
}

}  // namespace

void TestDecodeCommand::menuItemAndToolbarKeyDecode()
{
    MainFormFixture f;
    Settings& settings = f.program->settings;
    settings.BinaryFileLoc = f.program.home.path() + QStringLiteral("/bin");
    QDir().mkpath(settings.DataFileLoc);
    QDir().mkpath(settings.BinaryFileLoc);

    post(settings.DataFileLoc, QStringLiteral("in1.uue"), "menu.jpg");
    f.child<QAction>("mnuDecodeNow")->trigger();
    QVERIFY(QFile::exists(settings.BinaryFileLoc + QStringLiteral("/menu.jpg")));

    post(settings.DataFileLoc, QStringLiteral("in2.uue"), "toolbar.jpg");
    f.form.Toolbar1_ButtonClick(QStringLiteral("Decode"));
    QVERIFY(QFile::exists(settings.BinaryFileLoc + QStringLiteral("/toolbar.jpg")));
    QCOMPARE(f.program->binaries.count(), 2);
}

QTEST_MAIN(TestDecodeCommand)
#include "test_decodecommand.moc"
