#include "gui/support/MainFormFixture.h"
#include "support/PcxWriter.h"
#include "support/TestProgram.h"
#include "ui/ImageForm.h"
#include "ui/ImageFormats.h"
#include "ui/MainForm.h"

#include <QAction>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

const QColor Red(200, 30, 30);
const QColor Blue(30, 30, 200);

// A picture twice as wide as high: red on the left, blue on the right.
QImage halves(int width = 120)
{
    QImage picture(width, width / 2, QImage::Format_RGB32);
    QPainter paint(&picture);
    paint.fillRect(0, 0, width / 2, width / 2, Red);
    paint.fillRect(width / 2, 0, width - width / 2, width / 2, Blue);
    return picture;
}

// The picture as a 24-bit PCX file.
QByteArray pcxOf(const QImage& picture)
{
    PcxPicture pcx{picture.width(), picture.height(), 8, 3, 5, {},
                   [picture](int x, int y) { return quint32(picture.pixel(x, y)); }};
    return writePcx(pcx);
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A picture file in the program's Binaries folder, in the format its name says.
QString pictureFile(MainFormFixture& f, const QString& name, const QImage& picture = halves())
{
    const QString path = f.program->settings.programFolder() + "/Binaries/" + name;
    if (name.endsWith(".pcx", Qt::CaseInsensitive))
        return writeFile(path, pcxOf(picture));
    if (!picture.save(path, nullptr, 95))
        qFatal("cannot save %s", qPrintable(path));
    return path;
}

bool near(const QColor& seen, const QColor& wanted)
{
    return qAbs(seen.red() - wanted.red()) < 40 && qAbs(seen.green() - wanted.green()) < 40
           && qAbs(seen.blue() - wanted.blue()) < 40;
}

// The picture fills the view in one direction, is centred in the other, and
// keeps its proportions.
bool fitsIn(const QRect& shown, const QSize& picture, const QRect& view)
{
    const bool fullWidth = shown.left() == 0 && shown.width() == view.width();
    const bool fullHeight = shown.top() == 0 && shown.height() == view.height();
    const bool centred = qAbs(shown.center().x() - view.center().x()) <= 1
                         && qAbs(shown.center().y() - view.center().y()) <= 1;
    const double ratio = double(shown.width()) / shown.height(), wanted = double(picture.width()) / picture.height();
    return view.contains(shown) && (fullWidth || fullHeight) && centred && qAbs(ratio - wanted) < 0.05;
}

QAction* viewerItem(ImageForm* viewer, const char* name)
{
    return viewer->findChild<QAction*>(QLatin1String(name));
}

// The viewer that "View Images" makes when switched off and on again.
ImageForm* reopenedViewer(MainFormFixture& f)
{
    QAction* viewImages = f.child<QAction>("mnuThumbs");
    viewImages->trigger();
    viewImages->trigger();
    return f.form.imageWindow();
}

QString written(const QString& path, const QDateTime& when)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(when, QFileDevice::FileModificationTime))
        qFatal("cannot date %s", qPrintable(path));
    return path;
}

}  // namespace

class TestImageForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void picturesShowFitted_data();
    void picturesShowFitted();
    void resizingRefitsThePicture();
    void anUnreadableFileSaysWhy();
    void openingAFile();
    void theOpenDialogListsWhatQtReads();
    void opensOnTheNewestPicture();
    void stepsThroughTheFolder();
    void actualSizeScrollsALargePicture();
    void viewImagesOpensAndClosesTheViewer();
    void theViewerOpensAtStartWhenViewImagesIsChecked();
    void decodedPicturesShowWhenWanted();
    void screenshot();
};

void TestImageForm::initTestCase()
{
    quietOffscreenNotes();
    // What the start-up check asks for is all there, PCX included.
    QCOMPARE(missingImageFormats(QImageReader::supportedImageFormats()).size(), 0);
}

void TestImageForm::picturesShowFitted_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("JPEG") << "picture.JPG";
    QTest::newRow("PNG") << "picture.png";
    QTest::newRow("BMP") << "picture.bmp";
    QTest::newRow("TIFF") << "picture.TIF";
    QTest::newRow("PCX") << "picture.pcx";
    QTest::newRow("PCX under another name") << "picture-pcx.jpg";
    if (QImageReader::supportedImageFormats().contains("webp"))
        QTest::newRow("WebP") << "picture.webp";
}

void TestImageForm::picturesShowFitted()
{
    QFETCH(QString, name);
    MainFormFixture f;
    ImageForm* viewer = f.form.imageWindow();
    QVERIFY(viewer);
    QString path = pictureFile(f, name);
    if (name == "picture-pcx.jpg")
        path = writeFile(path, pcxOf(halves()));
    viewer->resize(500, 400);
    viewer->showPicture(path);

    PictureView& thumb = viewer->Thumb();
    QVERIFY2(thumb.hasPicture(), qPrintable(thumb.message()));
    QCOMPARE(thumb.picture().size(), QSize(120, 60));
    QVERIFY(thumb.message().isEmpty());
    QCOMPARE(thumb.size(), viewer->centralWidget()->size());
    const QRect shown = thumb.pictureRect();
    QVERIFY2(fitsIn(shown, {120, 60}, thumb.rect()), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                                    .arg(shown.x()).arg(shown.y())
                                                                    .arg(shown.width()).arg(shown.height())
                                                                    .arg(thumb.width()).arg(thumb.height())));
    QVERIFY(shown.width() > 120);  // a small picture is enlarged to fit

    const QImage screen = thumb.grab().toImage();
    const QPoint left(shown.left() + shown.width() / 4, shown.center().y());
    const QPoint right(shown.left() + shown.width() * 3 / 4, shown.center().y());
    QVERIFY2(near(screen.pixelColor(left), Red), qPrintable(screen.pixelColor(left).name()));
    QVERIFY2(near(screen.pixelColor(right), Blue), qPrintable(screen.pixelColor(right).name()));
}

void TestImageForm::resizingRefitsThePicture()
{
    MainFormFixture f;
    ImageForm* viewer = f.form.imageWindow();
    PictureView& thumb = viewer->Thumb();

    // Without a picture only the view follows the window.
    viewer->resize(400, 300);
    const QSize before = thumb.size();
    viewer->resize(600, 500);
    QVERIFY(thumb.size() != before);
    QVERIFY(thumb.pictureRect().isEmpty());
    QVERIFY(!thumb.hasPicture());

    viewer->showPicture(pictureFile(f, "wide.bmp", halves(400)));
    for (const QSize size : {QSize(900, 300), QSize(300, 700), QSize(200, 300)}) {
        viewer->resize(size);
        QCOMPARE(viewer->size(), size);
        QCOMPARE(thumb.width(), size.width());  // the view fills the client area
        QVERIFY2(fitsIn(thumb.pictureRect(), {400, 200}, thumb.rect()), qPrintable(QString::number(size.width())));
    }
    QCOMPARE(thumb.pictureRect().width(), thumb.width());  // the last one is narrower than the picture
}

void TestImageForm::anUnreadableFileSaysWhy()
{
    MainFormFixture f;
    ImageForm* viewer = f.form.imageWindow();
    PictureView& thumb = viewer->Thumb();
    const QString folder = f.program->settings.programFolder() + "/Binaries/";
    const QByteArray pcx = pcxOf(halves());
    const QByteArray jpeg = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        halves().save(&buffer, "JPG");
        return bytes;
    }();
    const std::pair<QString, QString> broken[] = {
        {writeFile(folder + "garbage.jpg", QByteArray(3000, 'x')), "garbage.jpg"},
        {writeFile(folder + "cut.pcx", pcx.left(pcx.size() / 2)), "cut.pcx"},
        {writeFile(folder + "cut.jpg", jpeg.left(40)), "cut.jpg"},
        {folder + "missing.tif", "missing.tif"},
    };
    const QString good = pictureFile(f, "good.jpg");
    for (const auto& [path, name] : broken) {
        viewer->showPicture(good);
        QVERIFY(thumb.hasPicture());
        viewer->showPicture(path);
        QVERIFY2(!thumb.hasPicture(), qPrintable(name));
        QVERIFY(thumb.pictureRect().isEmpty());
        QVERIFY2(thumb.message().startsWith(name + " cannot be shown.\n"), qPrintable(thumb.message()));
        QVERIFY(!thumb.grab().isNull());
    }
    viewer->showPicture(good);
    QVERIFY(thumb.message().isEmpty());
}

void TestImageForm::openingAFile()
{
    MainFormFixture f;
    ImageForm* viewer = f.form.imageWindow();
    PictureView& thumb = viewer->Thumb();
    const QString path = pictureFile(f, "chosen.pcx");
    f.program.prompter.replies = {path};
    viewerItem(viewer, "mnuOpen")->trigger();
    QVERIFY(thumb.hasPicture());
    QCOMPARE(thumb.toolTip(), path);
    const ScriptedPrompter::Shown dialog = f.program.prompter.shown.last();
    QCOMPARE(dialog.text, f.program->settings.programFolder() + "/Binaries");  // the dialog's starting folder
    QCOMPARE(dialog.title, QStringLiteral("Open"));

    // Cancelled: the picture stays.
    const QRect shown = thumb.pictureRect();
    f.program.prompter.replies = {std::nullopt};
    viewerItem(viewer, "mnuOpen")->trigger();
    QVERIFY(thumb.hasPicture());
    QCOMPARE(thumb.pictureRect(), shown);
    QCOMPARE(thumb.toolTip(), path);
    QCOMPARE(f.program.prompter.shown.size(), 2);
}

void TestImageForm::theOpenDialogListsWhatQtReads()
{
    QCOMPARE(pictureFileFilter(readablePictureTypes({"png", "xpm", "jpeg"})),
             QStringLiteral("All Pictures (*.jpg *.jpeg *.jpe *.png);;JPEG Compressed Images (*.jpg *.jpeg *.jpe);;"
                            "PNG Images (*.png);;All Files (*)"));
    QCOMPARE(pictureFileFilter({}), QStringLiteral("All Files (*)"));

    // This build reads all of these, so the dialog offers each.
    const QString types = ImageForm::fileTypes();
    for (const char* kind : {"JPEG Compressed Images (*.jpg", "PNG Images (*.png)", "GIF Images (*.gif)",
                             "Windows Bitmaps (*.bmp)", "PCX Images (*.pcx)", "TIFF Images (*.tif *.tiff)"})
        QVERIFY2(types.contains(QLatin1String(kind)), kind);
    QCOMPARE(types.contains("WebP Images (*.webp)"), QImageReader::supportedImageFormats().contains("webp"));
}

void TestImageForm::opensOnTheNewestPicture()
{
    MainFormFixture f;
    const QString folder = f.program->settings.binaryFolder();
    ImageForm* viewer = reopenedViewer(f);
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Image Viewer"));  // nothing decoded yet
    QVERIFY(viewer->currentPath().isEmpty());
    QVERIFY2(viewer->Thumb().message().contains(QDir::toNativeSeparators(folder)), qPrintable(viewer->Thumb().message()));
    QVERIFY(!viewerItem(viewer, "mnuNext")->isEnabled());
    QVERIFY(!viewerItem(viewer, "mnuPrevious")->isEnabled());

    // Decoded into the folder and into a group's sub-folder; names and other files do not count.
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(QDir(folder).mkpath("alt.binaries.tolvane.pictures"));
    written(pictureFile(f, "zzz-oldest.jpg"), now.addDays(-3));
    written(pictureFile(f, "middle.bmp"), now.addDays(-2));
    written(writeFile(folder + "/newer.txt", "not a picture"), now);
    const QString newest = written(pictureFile(f, "alt.binaries.tolvane.pictures/newest.PCX"), now.addDays(-1));
    viewer = reopenedViewer(f);
    QCOMPARE(viewer->currentPath(), newest);
    QVERIFY(viewer->Thumb().hasPicture());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Image Viewer - newest.PCX"));
}

void TestImageForm::stepsThroughTheFolder()
{
    MainFormFixture f;
    const QString folder = f.program->settings.binaryFolder() + "/";
    for (const char* name : {"pic2.jpg", "pic10.png", "Pic1.bmp", "broken.tif", "pic3.PCX"})
        pictureFile(f, name);
    writeFile(folder + "broken.tif", "not a picture");
    writeFile(folder + "pic4.txt", "not a picture");
    QVERIFY(QDir(folder).mkdir("pic5.jpg"));  // a folder is no picture
    ImageForm* viewer = f.form.imageWindow();
    viewer->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(viewer));

    struct Step {
        const char* from;
        Qt::Key key;
        const char* to;  // nullptr: stays
    };
    // In name order: broken.tif, Pic1.bmp, pic2.jpg, pic3.PCX, pic10.png.
    const Step steps[] = {
        {"pic2.jpg", Qt::Key_Right, "pic3.PCX"},
        {"pic3.PCX", Qt::Key_Right, "pic10.png"},
        {"pic10.png", Qt::Key_Right, nullptr},
        {"pic2.jpg", Qt::Key_Left, "Pic1.bmp"},
        {"Pic1.bmp", Qt::Key_Left, "broken.tif"},
        {"broken.tif", Qt::Key_Left, nullptr},
        {"broken.tif", Qt::Key_Right, "Pic1.bmp"},  // a file that cannot be read is stepped over like any
        {"pic25.jpg", Qt::Key_Left, "pic10.png"},   // the shown file is gone: its place still counts
        {"pic25.jpg", Qt::Key_Right, nullptr},
    };
    for (const Step& step : steps) {
        const QString from = folder + step.from;
        viewer->showPicture(from);
        QTest::keyClick(viewer, step.key);
        const QString to = step.to ? folder + step.to : from;
        QVERIFY2(viewer->currentPath() == to, qPrintable(QStringLiteral("%1 %2: %3").arg(step.from).arg(step.key)
                                                             .arg(viewer->currentPath())));
        QCOMPARE(viewer->windowTitle(), "Image Viewer - " + QFileInfo(to).fileName());
        if (!step.to)  // nothing further that way
            QVERIFY(!viewerItem(viewer, step.key == Qt::Key_Right ? "mnuNext" : "mnuPrevious")->isEnabled());
    }

    // The buttons step as the keys do, and learn of a picture decoded after the last one.
    viewer->showPicture(folder + "pic10.png");
    QVERIFY(!viewerItem(viewer, "mnuNext")->isEnabled());
    pictureFile(f, "pic11.jpg");
    QTRY_VERIFY(viewerItem(viewer, "mnuNext")->isEnabled());
    auto* toolbar = viewer->findChild<QToolBar*>("tbrPictures");
    QVERIFY(toolbar && toolbar->isVisible());
    QTest::mouseClick(toolbar->widgetForAction(viewerItem(viewer, "mnuNext")), Qt::LeftButton);
    QCOMPARE(viewer->currentPath(), folder + "pic11.jpg");
    QTest::mouseClick(toolbar->widgetForAction(viewerItem(viewer, "mnuPrevious")), Qt::LeftButton);
    QCOMPARE(viewer->currentPath(), folder + "pic10.png");
}

void TestImageForm::actualSizeScrollsALargePicture()
{
    MainFormFixture f;
    ImageForm* viewer = f.form.imageWindow();
    PictureView& thumb = viewer->Thumb();
    viewer->resize(500, 400);
    auto* scroller = qobject_cast<QScrollArea*>(viewer->centralWidget());
    QVERIFY(scroller);
    viewer->showPicture(pictureFile(f, "large.png", halves(1200)));
    QVERIFY(fitsIn(thumb.pictureRect(), {1200, 600}, thumb.rect()));
    QCOMPARE(thumb.size(), scroller->viewport()->size());

    viewerItem(viewer, "mnuActualSize")->trigger();
    QCOMPARE(thumb.pictureRect(), QRect(0, 0, 1200, 600));
    QCOMPARE(thumb.size(), QSize(1200, 600));
    QVERIFY(scroller->horizontalScrollBar()->maximum() > 0);
    QVERIFY(scroller->verticalScrollBar()->maximum() > 0);
    const QImage screen = thumb.grab().toImage();
    QVERIFY(near(screen.pixelColor(599, 300), Red));
    QVERIFY(near(screen.pixelColor(600, 300), Blue));  // one picture pixel to one screen pixel

    // The scale stays for the next picture: a small one is centred, not enlarged.
    viewer->showPicture(pictureFile(f, "small.png"));
    QCOMPARE(thumb.pictureRect().size(), QSize(120, 60));
    QCOMPARE(thumb.pictureRect().center(), thumb.rect().center());
    QCOMPARE(scroller->horizontalScrollBar()->maximum(), 0);

    viewerItem(viewer, "mnuFitToWindow")->trigger();
    QVERIFY(!viewerItem(viewer, "mnuActualSize")->isChecked());
    QVERIFY(fitsIn(thumb.pictureRect(), {120, 60}, thumb.rect()));
    QVERIFY(thumb.pictureRect().width() > 120);
}

void TestImageForm::viewImagesOpensAndClosesTheViewer()
{
    MainFormFixture f;
    QAction* viewImages = f.child<QAction>("mnuThumbs");
    const auto stored = [&f] { return f.program->settings.value("ShowThumbs"); };
    ImageForm* viewer = f.form.imageWindow();
    QVERIFY(viewer && viewer->isVisible());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Image Viewer"));
    QVERIFY(viewImages->isChecked());
    viewer->setAutoView(false);
    QPointer<ImageForm> first = viewer;

    viewImages->trigger();  // off: the viewer closes
    QVERIFY(!viewImages->isChecked());
    QVERIFY(!f.program->options.isChecked(Options::Thumbs));
    QCOMPARE(stored(), QStringLiteral("0"));
    QVERIFY(!f.form.imageWindow());
    QVERIFY(!first->isVisible());
    QTRY_VERIFY(!first);  // and is gone

    viewImages->trigger();  // on: a new viewer, "AutoView As Decoded" checked again
    QVERIFY(viewImages->isChecked());
    QCOMPARE(stored(), QStringLiteral("1"));
    viewer = f.form.imageWindow();
    QVERIFY(viewer && viewer->isVisible());
    QVERIFY(viewer->autoView());
    QVERIFY(viewerItem(viewer, "mnuAutoView")->isChecked());
    viewerItem(viewer, "mnuAutoView")->trigger();
    QVERIFY(!viewer->autoView());
    QCOMPARE(stored(), QStringLiteral("1"));  // the AutoView mark is not stored

    // Closing the viewer itself, by its close button or its Exit, switches "View Images" off.
    for (const char* how : {"close button", "Exit"}) {
        if (QByteArray(how) == "Exit")
            viewerItem(viewer, "mnuExit")->trigger();
        else
            QVERIFY(viewer->close());
        QVERIFY2(!viewImages->isChecked(), how);
        QCOMPARE(stored(), QStringLiteral("0"));
        QVERIFY(!f.form.imageWindow());
        viewImages->trigger();
        viewer = f.form.imageWindow();
        QVERIFY(viewer);
    }
}

void TestImageForm::theViewerOpensAtStartWhenViewImagesIsChecked()
{
    for (const char* setting : {"0", "1"}) {
        TestProgram t;
        t.storeSetting("DataFileLoc", t.home.path() + "/data");
        t.storeSetting("ShowThumbs", setting);
        MainForm form(*t);
        bool mainWindowFirst = false;
        connect(&form, &MainForm::imageWindowRequested, this, [&] { mainWindowFirst = form.isVisible(); });
        t->startup.InitMainForm(form);
        QVERIFY(t->startup.StartupComplete);
        if (QByteArray(setting) == "0") {
            QVERIFY(!form.imageWindow());
            continue;
        }
        QVERIFY(form.imageWindow() && form.imageWindow()->isVisible());
        QVERIFY(mainWindowFirst);
    }
}

void TestImageForm::decodedPicturesShowWhenWanted()
{
    MainFormFixture f;
    ImageForm* viewer = f.form.imageWindow();
    PictureView& thumb = viewer->Thumb();
    const QImage picture = halves();
    // Named as decoded files come: any case, and one the viewer does not take.
    const QString jpeg = pictureFile(f, "decoded.JpG", picture);
    // Which decoded files come here is the decode run's rule; the viewer tells it "AutoView As Decoded".
    QVERIFY(f.program->decoder.AutoView);
    viewer->setAutoView(false);
    QVERIFY(!f.program->decoder.AutoView);
    viewer->setAutoView(true);
    QVERIFY(f.program->decoder.AutoView);
    emit f.program->decoder.pictureDecoded(jpeg);
    QVERIFY(thumb.hasPicture());

    f.child<QAction>("mnuThumbs")->trigger();  // the viewer closed: nothing to show in, nothing fails
    emit f.program->decoder.pictureDecoded(jpeg);
    QVERIFY(!f.form.imageWindow());
}

// A picture in the viewer for the documentation, when the test run collects them.
void TestImageForm::screenshot()
{
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("TOLVANE_SCREENSHOTS names no folder");
    QVERIFY(QDir().mkpath(folder));
    MainFormFixture f;
    // A landscape: sky, sun, hills and a lake.
    QImage landscape(800, 533, QImage::Format_RGB32);
    QPainter paint(&landscape);
    paint.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 330);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(250, 190, 120));
    paint.fillRect(landscape.rect(), sky);
    paint.setPen(Qt::NoPen);
    paint.setBrush(QColor(255, 230, 150));
    paint.drawEllipse(QPointF(560, 250), 60, 60);
    QPainterPath far, near;
    far.moveTo(0, 330);
    far.cubicTo(200, 180, 350, 260, 500, 230);
    far.cubicTo(650, 200, 720, 300, 800, 280);
    far.lineTo(800, 533);
    far.lineTo(0, 533);
    paint.setBrush(QColor(70, 100, 110));
    paint.drawPath(far);
    near.moveTo(0, 400);
    near.cubicTo(250, 300, 500, 420, 800, 350);
    near.lineTo(800, 533);
    near.lineTo(0, 533);
    paint.setBrush(QColor(40, 80, 50));
    paint.drawPath(near);
    paint.setBrush(QColor(90, 140, 190, 200));
    paint.drawEllipse(QPointF(300, 480), 220, 30);
    paint.end();

    ImageForm* viewer = f.form.imageWindow();
    viewer->resize(560, 420);
    viewer->showPicture(pictureFile(f, "sunset.jpg", landscape));
    QVERIFY(viewer->Thumb().hasPicture());
    QVERIFY(viewer->grab().save(folder + "/imageform.png"));
}

QTEST_MAIN(TestImageForm)
#include "test_imageform.moc"
