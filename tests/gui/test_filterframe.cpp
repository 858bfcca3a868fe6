// The filter area of the Articles tab: its controls, how they follow the
// current filter and change it, the six-extension limit and the commands.

#include "filter/FilterFile.h"
#include "gui/support/CaptionFit.h"
#include "gui/support/MainFormFixture.h"
#include "ui/FilterFrame.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    return folder.isEmpty() || !QDir().mkpath(folder) ? QString() : folder;
}

QString putFilterFile(MainFormFixture& f, const QString& name, const QByteArray& bytes)
{
    const QString path = f.program->filter.filtersFolder() + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    return path;
}

struct Shown {
    QString keywords, avoid;
    bool conditionAnd, conditionOr;
    QList<int> extensions;
    bool operator==(const Shown&) const = default;
};

// What the boxes show.
Shown shown(MainFormFixture& f)
{
    Shown s{f.child<QTextEdit>("Keyword")->toPlainText(), f.child<QTextEdit>("AvoidKeyword")->toPlainText(),
            f.child<QRadioButton>("ConditionAnd")->isChecked(), f.child<QRadioButton>("ConditionOr")->isChecked(), {}};
    for (int i = 0; i < FilterDefinition::ExtensionCount; ++i)
        if (f.child<QCheckBox>(QStringLiteral("Ext(%1)").arg(i))->isChecked())
            s.extensions << i;
    return s;
}

char* toString(const Shown& s)
{
    QStringList ext;
    for (int i : s.extensions)
        ext << QString::number(i);
    return qstrdup(qPrintable(QStringLiteral("find \"%1\" avoid \"%2\" and %3 or %4 ext %5")
                                  .arg(s.keywords, s.avoid)
                                  .arg(s.conditionAnd)
                                  .arg(s.conditionOr)
                                  .arg(ext.join(u','))));
}

QCheckBox* ext(MainFormFixture& f, int index)
{
    return f.child<QCheckBox>(QStringLiteral("Ext(%1)").arg(index));
}

}  // namespace

class TestFilterFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { quietOffscreenNotes(); }
    void controlsCaptionsAndTabs();
    void typingAndClickingChangeTheFilter();
    void openingAFileShowsIt();
    void aSeventhExtensionIsRefused();
    void theOtherTabTakesATypedExtension();
    void rightClickPopsUpTheFilterMenu();
    void clearAndSaveCommands();
    void enteringTheTabShowsFind();
    void screenshot();
};

void TestFilterFrame::controlsCaptionsAndTabs()
{
    MainFormFixture f;
    auto* frame = f.child<FilterFrame>("FilterFrame");
    QVERIFY(frame);
    QCOMPARE(frame->title(), "Filter Options");
    auto* filterTab = f.child<QTabWidget>("FilterTab");
    QCOMPARE(filterTab->count(), 2);
    QCOMPARE(filterTab->tabText(0), "Avoid");
    QCOMPARE(filterTab->tabText(1), "Find");
    QCOMPARE(filterTab->currentIndex(), 1);
    const std::pair<const char*, const char*> captions[] = {
        {"Label1", "Keywords to Avoid (up to four)"},
        {"Label3", "Keywords to Find (up to four)"},
        {"Label6", "Include the Following File Extensions (up to six)"}};
    for (const auto& [name, text] : captions)
        QCOMPARE(f.child<QLabel>(name)->text(), text);
    QVERIFY(f.child<QTextEdit>("Keyword"));
    QVERIFY(f.child<QTextEdit>("AvoidKeyword"));
    QVERIFY(f.child<QWidget>("SSPanel1")->isAncestorOf(f.child<QRadioButton>("ConditionAnd")));
    QCOMPARE(f.child<QRadioButton>("ConditionAnd")->text(), "A&nd");
    QCOMPARE(f.child<QRadioButton>("ConditionOr")->text(), "O&r");
    QCOMPARE(shown(f), (Shown{"", "", false, true, {}}));

    // Each extension tab holds its boxes in screen order; every box carries its caption.
    auto* extTab = f.child<QTabWidget>("ExtTab");
    QCOMPARE(extTab->currentIndex(), 0);
    const std::pair<QString, QStringList> pages[] = {
        {"Pictures", {".JPG", ".GIF", ".BMP", ".PCX", ".TIF", ".PNG", ".WEBP"}},
        {"Video", {".MPG", ".AVI", ".MOV", ".FLI", ".MKV", ".MP4"}},
        {"Sound", {".MID", ".AU", ".WAV", ".FLAC", ".MP3"}},
        {"Other", {".EXE", ".ZIP", ".ARJ", ".RAR", ".7Z", ".PAR2", ".NZB", ".ISO", ".BIN"}}};
    QCOMPARE(extTab->count(), 4);
    for (int page = 0; page < 4; ++page) {
        QCOMPARE(extTab->tabText(page), pages[page].first);
        const QLayout* row = extTab->widget(page)->layout();
        QStringList leftToRight;
        for (int i = 0; i < row->count(); ++i)
            if (auto* box = qobject_cast<QCheckBox*>(row->itemAt(i)->widget()))
                leftToRight << box->text();
        QCOMPARE(leftToRight, pages[page].second);
    }
    for (int i = 0; i < FilterDefinition::ExtensionCount; ++i)
        QCOMPARE(ext(f, i)->text(), QString::fromLatin1(FilterDefinition::ExtensionCaptions[i]));

    // Whole captions on every page at the window's smallest size (the Find page
    // with its first extension tab is the main window's own caption test).
    for (int page = 1; page < 4; ++page) {
        extTab->setCurrentIndex(page);
        const CaptionCheck check = checkCaptions(f.form);
        QVERIFY2(check.measured.contains(pages[page].second.first()), qPrintable(pages[page].first));
        QVERIFY2(check.clipped.isEmpty(), qPrintable(check.clipped.join(u'\n')));
    }
    filterTab->setCurrentIndex(0);
    const CaptionCheck avoid = checkCaptions(f.form);
    QVERIFY(avoid.measured.contains("Keywords to Avoid (up to four)"));
    QVERIFY2(avoid.clipped.isEmpty(), qPrintable(avoid.clipped.join(u'\n')));
}

void TestFilterFrame::typingAndClickingChangeTheFilter()
{
    MainFormFixture f;
    const FilterDefinition& filter = f.program->filter.value();
    QTest::keyClicks(f.child<QTextEdit>("Keyword"), "cat dog");
    QCOMPARE(filter.keywords, "cat dog");
    QTest::keyClicks(f.child<QTextEdit>("AvoidKeyword"), "x");
    QCOMPARE(filter.avoidKeywords, "x");
    QTest::keyClicks(f.child<QTextEdit>("Keyword"), " bird");  // the value follows, the cursor stays at the end
    QCOMPARE(filter.keywords, "cat dog bird");

    QTest::mouseClick(f.child<QRadioButton>("ConditionAnd"), Qt::LeftButton);
    QVERIFY(filter.conditionAnd && !filter.conditionOr);
    QVERIFY(!f.child<QRadioButton>("ConditionOr")->isChecked());
    f.child<QRadioButton>("ConditionOr")->click();
    QVERIFY(!filter.conditionAnd && filter.conditionOr);

    QTest::mouseClick(ext(f, 1), Qt::LeftButton);  // .JPG, first on screen
    ext(f, 13)->click();
    QCOMPARE(shown(f).extensions, (QList<int>{1, 13}));
    QCOMPARE(filter.checkedExtensions(), (QStringList{".JPG", ".ZIP"}));
    ext(f, 1)->click();
    QVERIFY(!filter.extensions[1]);
    QCOMPARE(f.program.prompter.shown.size(), 0);
}

void TestFilterFrame::openingAFileShowsIt()
{
    MainFormFixture f;
    QTest::keyClicks(f.child<QTextEdit>("Keyword"), "old");
    ext(f, 12)->click();

    // Lines 3 and 4 both 0 mean OR, as the filter joins them.
    const QString path = putFilterFile(f, "neither.flt",
                                       "KeyWords=sun moon\r\nAvoidKeyWords=rain\r\nConditionAnd=0\r\nConditionOr=0\r\n"
                                       "Ext(0)=1\r\nExt(1)=0\r\nExt(2)=1\r\n");
    f.program.prompter.replies.push_back(path);
    f.child<QAction>("mnuOpenFilter")->trigger();
    QCOMPARE(shown(f), (Shown{"sun moon", "rain", false, true, {0, 2}}));

    // The popup entry opens the same way; clicking a condition selects it again.
    f.program.prompter.replies.push_back(
        putFilterFile(f, "and.flt", "KeyWords=a\r\nAvoidKeyWords=\r\nConditionAnd=1\r\nConditionOr=0\r\n"));
    f.child<QAction>("mnuPopOpenFilter")->trigger();
    QCOMPARE(shown(f), (Shown{"a", "", true, false, {}}));
    f.child<QRadioButton>("ConditionOr")->click();
    QCOMPARE(shown(f), (Shown{"a", "", false, true, {}}));
    QCOMPARE(f.program.prompter.count("Open Filter"), 2);  // the two dialogs, no message
}

void TestFilterFrame::aSeventhExtensionIsRefused()
{
    MainFormFixture f;
    for (int i : {0, 1, 2, 3, 4, 5})  // .GIF .JPG .BMP .TIF .PCX .MPG
        ext(f, i)->click();
    QCOMPARE(f.program.prompter.shown.size(), 0);
    auto* extTab = f.child<QTabWidget>("ExtTab");
    extTab->setCurrentIndex(1);
    QTest::mouseClick(ext(f, 6), Qt::LeftButton);  // .AVI
    QCOMPARE(f.program.prompter.count("Filter Too Complex"), 1);
    QCOMPARE(f.program.prompter.lastText(), "You have already selected six file extensions.  Uncheck one of the "
                                            "other extensions, or use another filter.");
    QVERIFY(!ext(f, 6)->isChecked());
    QCOMPARE(shown(f).extensions, (QList<int>{0, 1, 2, 3, 4, 5}));
    QVERIFY(!f.program->filter.value().extensions[6]);
}

void TestFilterFrame::theOtherTabTakesATypedExtension()
{
    MainFormFixture f;
    auto* extTab = f.child<QTabWidget>("ExtTab");
    extTab->setCurrentIndex(3);
    auto* typed = f.child<QLineEdit>("ExtTyped");
    QVERIFY(extTab->widget(3)->isAncestorOf(typed));
    const FilterDefinition& filter = f.program->filter.value();

    QTest::keyClicks(typed, "cb r!");  // the box takes no blank or sign
    QCOMPARE(typed->text(), "cbr");
    QVERIFY(filter.typedExtension.isEmpty());  // not before Enter
    QTest::keyClick(typed, Qt::Key_Return);
    QCOMPARE(filter.typedExtension, ".CBR");
    QCOMPARE(typed->text(), ".CBR");

    typed->clear();
    QTest::keyClicks(typed, ".rar");  // has a box: the box is checked
    QTest::keyClick(typed, Qt::Key_Return);
    QVERIFY(ext(f, 21)->isChecked());
    QCOMPARE(typed->text(), "");
    QCOMPARE(filter.checkedExtensions(), QStringList{".RAR"});

    for (int i : {0, 1, 2, 3, 4})
        ext(f, i)->click();
    QTest::keyClicks(typed, "nzb2");  // a seventh: refused, and the box is emptied
    QTest::keyClick(typed, Qt::Key_Return);
    QCOMPARE(f.program.prompter.count("Filter Too Complex"), 1);
    QCOMPARE(typed->text(), "");
    QVERIFY(filter.typedExtension.isEmpty());

    // A file's typed extension shows in the box.
    f.program.prompter.replies.push_back(putFilterFile(
        f, "typed.flt", FilterFile::text(FilterDefinition{}) + "Extension=.CBZ\r\n"));
    f.child<QAction>("mnuOpenFilter")->trigger();
    QCOMPARE(typed->text(), ".CBZ");
    QCOMPARE(shown(f).extensions, QList<int>{});
}

void TestFilterFrame::rightClickPopsUpTheFilterMenu()
{
    MainFormFixture f;
    auto* filterTab = f.child<QTabWidget>("FilterTab");
    for (const char* over : {"FilterFrame", "FilterTab", "ExtTab", "SSPanel1", "Keyword", "Label3", "Label6"}) {
        QMenu* menu = rightClick(*f.child<QWidget>(over));
        QVERIFY2(menu, over);
        QCOMPARE(menu->objectName(), "mnuPopFilter");
        QStringList entries;
        for (const QAction* entry : menu->actions())
            entries << (entry->isSeparator() ? QStringLiteral("sep") : entry->text());
        QCOMPARE(entries, (QStringList{"&Open Filter", "&Save Filter", "sep", "Submit &Filter", "&Clear Filter"}));
        menu->close();
    }
    QList<QWidget*> without{f.child<QWidget>("ConditionAnd"), f.child<QWidget>("ConditionOr"), ext(f, 0)};
    filterTab->setCurrentIndex(0);
    without << f.child<QWidget>("AvoidKeyword") << f.child<QWidget>("Label1");
    for (QWidget* widget : without) {
        QMenu* menu = rightClick(*widget);
        QVERIFY2(!menu, qPrintable(widget->objectName()));
    }
}

void TestFilterFrame::clearAndSaveCommands()
{
    MainFormFixture f;
    QTest::keyClicks(f.child<QTextEdit>("Keyword"), "cat");
    f.child<QRadioButton>("ConditionAnd")->click();
    ext(f, 9)->click();

    // Save from the menu and from the popup; a cancelled dialog writes nothing.
    const QString folder = f.program->filter.filtersFolder();
    f.program.prompter.replies.push_back(folder + "/menu");
    f.child<QAction>("mnuSaveFilter")->trigger();
    f.program.prompter.replies.push_back(std::nullopt);
    f.child<QAction>("mnuPopSaveFilter")->trigger();
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"menu.flt"});
    QCOMPARE(FilterFile::read(folder + "/menu.flt"), f.program->filter.value());

    // The menu item, the toolbar key and the popup entry all clear.
    const Shown full = shown(f);
    for (const char* command : {"mnuClearFilter", "ClearFilter", "mnuPopClearFilter"}) {
        QCOMPARE(shown(f), full);
        f.child<QAction>(command)->trigger();
        QCOMPARE(shown(f), (Shown{"", "", false, true, {}}));
        QCOMPARE(f.program->filter.value(), FilterDefinition{});
        f.program->filter.loadFilterFile(folder + "/menu.flt");
    }
}

void TestFilterFrame::enteringTheTabShowsFind()
{
    MainFormFixture f;
    auto* filterTab = f.child<QTabWidget>("FilterTab");
    filterTab->setCurrentIndex(0);
    auto* tabs = f.child<QTabWidget>("SSTab1");
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    QCOMPARE(filterTab->currentIndex(), 1);
}

void TestFilterFrame::screenshot()
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        QSKIP("TOLVANE_SCREENSHOTS names no folder that can be made");
    MainFormFixture f;
    f.program.prompter.replies.push_back(
        putFilterFile(f, "cats.flt", "KeyWords=cat kitten\r\nAvoidKeyWords=dog\r\nConditionAnd=0\r\n"
                                     "ConditionOr=1\r\nExt(0)=1\r\nExt(1)=1\r\nExt(2)=0\r\nExt(3)=0\r\nExt(4)=1\r\n"));
    f.child<QAction>("mnuOpenFilter")->trigger();
    QCoreApplication::processEvents();
    QVERIFY(f.form.grab().save(folder + QStringLiteral("/mainform-articles-filter.png")));
}

QTEST_MAIN(TestFilterFrame)
#include "test_filterframe.moc"
