#include "db/Sql.h"
#include "gui/support/MainFormFixture.h"
#include "support/ScriptedNntpServer.h"
#include "ui/ArticlesTab.h"
#include "ui/Reader.h"
#include "ui/Resources.h"
#include "ui/RichText.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTableView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

QStringList menuEntries(QMenu* menu)
{
    QStringList entries;
    for (QAction* action : menu->actions())
        entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return entries;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList tags(Reader& reader)
{
    QStringList found;
    for (ArticleDoc* doc : reader.articles())
        found.append(doc->property("tag").toString());
    return found;
}

// Pages of a PDF that Qt wrote: each page is an object of /Type /Page.
int pdfPages(const QByteArray& pdf)
{
    return static_cast<int>(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page/")
                            + pdf.count("/Type /Page>"));
}

Article article(int seq, const QString& subject, const QString& body, const QList<ArticleHeaderField>& headers = {})
{
    return Article{seq, subject, headers, body};
}

QString longArticle(int lines)
{
    QString text;
    for (int i = 1; i <= lines; ++i)
        text += QStringLiteral("%1: The quick brown fox jumps over the lazy dog near the news server.\n").arg(i, 3);
    return text;
}

}  // namespace

class TestReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { quietOffscreenNotes(); }
    void menusAndCaptions();
    void fetchedArticlesOpenInSlotsOfTheirNumber();
    void openedFilesTakeTheNextSlots();
    void savingAsPlainOrRichText();
    void richTextKeepsTheText();
    void printingToPdf();
    void arranging();
    void closingTheReaderEndsReadModeAndTheDataLog();
    void readingSelectedArticlesFromTheMainWindow();
};

void TestReader::menusAndCaptions()
{
    TestProgram t;
    Reader reader(t.prompter, t->errors, t.home.path());
    QCOMPARE(reader.windowTitle(), QStringLiteral("Article Viewer"));
    const QList<QAction*> menus = reader.menuBar()->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menuEntries(menus[0]->menu()),
             (QStringList{"&Open...", "-", "&Save Article As...", "-", "Page Set&up...", "&Print Article...", "-",
                          "E&xit"}));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Window"));
    QCOMPARE(menuEntries(menus[1]->menu()),
             (QStringList{"T&ile Windows Horizontally", "&Tile Windows Vertically", "&Cascade Windows", "&Arrange Minimized Windows"}));
    QVERIFY(!reader.mnuSave->isEnabled());
    QVERIFY(!reader.mnuPrint->isEnabled());

    reader.show();
    reader.showArticle(article(1, QStringLiteral("Hello"), QStringLiteral("text")));
    QVERIFY(reader.mnuSave->isEnabled());
    QVERIFY(reader.mnuPrint->isEnabled());
    reader.area()->closeAllSubWindows();
    QApplication::processEvents();
    QVERIFY(reader.articles().isEmpty());
    QVERIFY(reader.mnuSave->isEnabled());  // they stay enabled once an article was there
    QVERIFY(reader.mnuPrint->isEnabled());

    // The window menu lists the article windows.
    reader.showArticle(article(2, QStringLiteral("Listed subject"), QStringLiteral("x")));
    QMenu* windowMenu = menus[1]->menu();
    emit windowMenu->aboutToShow();
    QVERIFY(menuEntries(windowMenu).contains(QStringLiteral("&1 Listed subject")));
}

void TestReader::fetchedArticlesOpenInSlotsOfTheirNumber()
{
    TestProgram t;
    Reader reader(t.prompter, t->errors, t.home.path());
    reader.show();
    reader.showArticle(article(1, QStringLiteral("First subject"), QStringLiteral("Line one\n")));
    const QList<ArticleHeaderField> headers{{"From", "Poster <p@example.org>"},
                                            {"Subject", "Third subject"},
                                            {"Message-ID", "<3@x>"}};
    reader.showArticle(article(3, QStringLiteral("Third subject"), QStringLiteral(".dotted\n"), headers));
    QCOMPARE(tags(reader), (QStringList{"1", "3"}));
    const QList<ArticleDoc*> docs = reader.articles();
    QCOMPARE(docs[0]->windowTitle(), QStringLiteral("First subject"));
    QCOMPARE(docs[1]->windowTitle(), QStringLiteral("Third subject"));
    QCOMPARE(docs[0]->rtfReader->toPlainText(), QStringLiteral("Line one\n"));
    // The header fields stand above the body as text, to be selected and copied with it.
    QCOMPARE(docs[1]->rtfReader->toPlainText(),
             QStringLiteral("From: Poster <p@example.org>\nSubject: Third subject\nMessage-ID: <3@x>\n\n.dotted\n"));
    // The list was made anew with three slots: the first window stays open but is no longer in it.
    QCOMPARE(reader.ArticleWindows().size(), 3);
    QVERIFY(reader.ArticleWindows()[0].isNull());
    QCOMPARE(reader.ArticleWindows()[2].data(), docs[1]);
}

void TestReader::openedFilesTakeTheNextSlots()
{
    TestProgram t;
    QTemporaryDir folder;
    write(folder.filePath("plain.txt"), "caf\xc3\xa9 line\r\nsecond\r\n");
    write(folder.filePath("rich.rtf"), plainToRtf(QStringLiteral("rich {text}\\ here\n\xe9t\xe9")));
    Reader reader(t.prompter, t->errors, folder.path());
    reader.show();
    t.prompter.replies = {folder.filePath("plain.txt"), folder.filePath("rich.rtf"), folder.filePath("missing.txt"),
                          std::nullopt};
    reader.mnuOpen_Click();
    reader.mnuOpen_Click();
    QCOMPARE(t.prompter.shown.last().text, folder.path());  // the dialog starts in the Articles folder
    QCOMPARE(t.prompter.shown.last().title, QStringLiteral("Open Article"));
    QCOMPARE(tags(reader), (QStringList{"2", "3"}));
    QList<ArticleDoc*> docs = reader.articles();
    QCOMPARE(docs[0]->windowTitle(), QStringLiteral("plain.txt"));
    QCOMPARE(docs[0]->rtfReader->toPlainText(), QString::fromUtf8("caf\xc3\xa9 line\nsecond\n"));
    QCOMPARE(docs[1]->windowTitle(), QStringLiteral("rich.rtf"));
    QCOMPARE(docs[1]->rtfReader->toPlainText(), QStringLiteral("rich {text}\\ here\n\xe9t\xe9"));

    reader.mnuOpen_Click();  // a file that cannot be read: its window stays, empty
    docs = reader.articles();
    QCOMPARE(docs.size(), 3);
    QVERIFY(docs[2]->rtfReader->toPlainText().isEmpty());
    reader.mnuOpen_Click();  // cancelled
    QCOMPARE(reader.articles().size(), 3);
}

void TestReader::savingAsPlainOrRichText()
{
    TestProgram t;
    QTemporaryDir folder;
    Reader reader(t.prompter, t->errors, folder.path());
    reader.show();
    const QList<ArticleHeaderField> headers{{"From", "a@b"}, {"Subject", QString::fromUtf8("Re: caf\u00e9 / tea?")}};
    reader.showArticle(article(1, QStringLiteral("Re  cafe tea"), QString::fromUtf8("Hello \u20ac\nWorld\n"), headers));
    t.prompter.replies = {folder.filePath("notes.TXT"), folder.filePath("notes"), folder.filePath("rich.rtf"),
                          std::nullopt};
    const QByteArray shown = QString::fromUtf8("From: a@b\nSubject: Re: caf\u00e9 / tea?\n\nHello \u20ac\nWorld\n").toUtf8();

    reader.mnuSave_Click();
    QCOMPARE(t.prompter.shown.last().text, folder.filePath(QString::fromUtf8("Re_ caf\u00e9 _ tea_.txt")));
    QCOMPARE(readAll(folder.filePath("notes.TXT")), shown);  // UTF-8, headers and all
    QCOMPARE(reader.activeArticle()->windowTitle(), QStringLiteral("notes.TXT"));

    reader.mnuSave_Click();  // no extension: plain text
    QCOMPARE(readAll(folder.filePath("notes.txt")), shown);
    QCOMPARE(reader.activeArticle()->windowTitle(), QStringLiteral("notes.txt"));

    reader.mnuSave_Click();
    const QByteArray rich = readAll(folder.filePath("rich.rtf"));
    QVERIFY(rich.startsWith("{\\rtf1"));
    QCOMPARE(rtfToPlain(rich), QString::fromUtf8(shown));
    QCOMPARE(reader.activeArticle()->windowTitle(), QStringLiteral("rich.rtf"));

    const QStringList before = QDir(folder.path()).entryList(QDir::Files);
    reader.mnuSave_Click();  // cancelled
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);
    QCOMPARE(reader.activeArticle()->windowTitle(), QStringLiteral("rich.rtf"));

    // Without a Subject field the caption names it; a subject with nothing to keep gives a stand-in.
    const std::pair<QString, QString> names[] = {{"Re  cafe tea", "Re cafe tea.txt"},
                                                 {QString::fromUtf8("\u0007\u200b "), "Article.txt"},
                                                 {"...", "Article.txt"}};
    for (const auto& [subject, name] : names)
        QCOMPARE(Reader::proposedFileName(subject), name);
}

void TestReader::richTextKeepsTheText()
{
    const QString texts[] = {
        QStringLiteral("plain"),
        QStringLiteral("braces {} and back\\slashes\\"),
        QStringLiteral("tabs\there\nand\r\nline ends\n\n"),
        QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x80\x93 \xe2\x82\xac 5 \xf0\x9f\x98\x80"),
    };
    for (const QString& text : texts) {
        QString expected = text;
        expected.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QCOMPARE(rtfToPlain(plainToRtf(text)), expected);
    }
    // What a word processor writes: its tables and styles are no text.
    const QByteArray wordPad = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
                               "{\\*\\generator Riched20 10.0;}\\viewkind4\\uc1\\pard\\f0\\fs20 Caf\\'e9 \\b bold\\b0"
                               "\\par Second\\tab line\\line\\u8364?\\par\r\n}";
    QCOMPARE(rtfToPlain(wordPad), QStringLiteral("Caf\xe9 bold\nSecond\tline\n\u20ac\n"));
}

void TestReader::printingToPdf()
{
    TestProgram t;
    QTemporaryDir folder;
    Reader reader(t.prompter, t->errors, folder.path());
    reader.show();
    reader.showArticle(article(1, QStringLiteral("Long"), longArticle(200)));

    QPrinter whole(QPrinter::HighResolution);
    whole.setOutputFormat(QPrinter::PdfFormat);
    whole.setOutputFileName(folder.filePath("whole.pdf"));
    reader.printArticle(whole);
    const QByteArray all = readAll(folder.filePath("whole.pdf"));
    QVERIFY(all.startsWith("%PDF"));
    QVERIFY2(pdfPages(all) > 1, qPrintable(QString::number(pdfPages(all))));

    // A selection prints alone.
    QTextCursor cursor = reader.activeArticle()->rtfReader->textCursor();
    cursor.setPosition(0);
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 2);
    reader.activeArticle()->rtfReader->setTextCursor(cursor);
    QPrinter selection(QPrinter::HighResolution);
    selection.setOutputFormat(QPrinter::PdfFormat);
    selection.setOutputFileName(folder.filePath("selection.pdf"));
    reader.printArticle(selection);
    QCOMPARE(pdfPages(readAll(folder.filePath("selection.pdf"))), 1);
}

void TestReader::arranging()
{
    TestProgram t;
    Reader reader(t.prompter, t->errors, t.home.path());
    reader.resize(900, 700);
    reader.show();
    reader.showArticle(article(1, QStringLiteral("One"), QStringLiteral("1")));
    reader.showArticle(article(2, QStringLiteral("Two"), QStringLiteral("2")));
    QApplication::processEvents();
    const QList<QMdiSubWindow*> windows = reader.area()->subWindowList(QMdiArea::CreationOrder);
    const QRect room = reader.area()->viewport()->rect();

    reader.mnuTileH_Click();  // one above the other
    QCOMPARE(windows[0]->geometry(), QRect(0, 0, room.width(), room.height() / 2));
    QCOMPARE(windows[1]->geometry().top(), room.height() / 2);
    QCOMPARE(windows[1]->width(), room.width());

    reader.mnuTileV_Click();  // side by side
    QCOMPARE(windows[0]->geometry(), QRect(0, 0, room.width() / 2, room.height()));
    QCOMPARE(windows[1]->geometry().left(), room.width() / 2);

    reader.mnuCascade_Click();
    QVERIFY(windows[0]->pos() != windows[1]->pos());

    // The text fills its window whatever its size.
    windows[0]->resize(420, 260);
    QApplication::processEvents();
    const auto* doc = qobject_cast<ArticleDoc*>(windows[0]->widget());
    QCOMPARE(doc->rtfReader->size(), doc->size());

    windows[0]->showMinimized();
    windows[1]->showMinimized();
    QApplication::processEvents();
    reader.mnuArrange_Click();
    QCOMPARE(windows[0]->geometry().bottom(), reader.area()->viewport()->rect().bottom());
    QCOMPARE(windows[1]->geometry().left(), windows[0]->geometry().right() + 1);
}

void TestReader::closingTheReaderEndsReadModeAndTheDataLog()
{
    MainFormFixture f;
    f.form.runCommand(QStringLiteral("mnuDataStreamView"));
    Reader* reader = f.form.reader();
    QVERIFY(reader && reader->isVisible());
    QVERIFY(f.program->connection.dispatcher.StreamLog());
    reader->showArticle(article(1, QStringLiteral("A"), QStringLiteral("a")));
    f.program->bodies.ReadMode = true;  // as inside a read command
    reader->close();
    QVERIFY(!f.program->connection.dispatcher.StreamLog());
    QVERIFY(!f.program->bodies.ReadMode);
    QApplication::processEvents();
    QVERIFY(reader->articles().isEmpty());
    QVERIFY(!reader->mnuSave->isEnabled());

    f.form.runCommand(QStringLiteral("mnuArticleReader"));  // shown again, the same reader
    QCOMPARE(f.form.reader(), reader);
    QVERIFY(reader->isVisible());
}

// The whole road from the main window: the selected lines of the flagged list
// are fetched for reading and open in the reader; the picture shows two of them.
void TestReader::readingSelectedArticlesFromTheMainWindow()
{
    MainFormFixture f;
    ScriptedNntpServer server;
    Program& p = *f.program;
    p.settings.LastHost = QStringLiteral("127.0.0.1");
    p.settings.NNTPPort = static_cast<qint16>(server.port());
    p.settings.Connections = 1;  // the commands in one conversation, in order
    server.on("GROUP alt.tolvane.text", QByteArray("211 3 1 3 alt.tolvane.text\r\n"));
    const QList<QByteArray> first{"Welcome, everybody, to alt.tolvane.text.", "",
                                  "This group holds plain text articles for Tolvane's tests.",
                                  "Short post: five lines.", "", "Regards,", "Tolvane Tester"};
    const QList<QByteArray> second{"Tolvane Tester wrote:",
                                   "> This group holds plain text articles for Tolvane's tests.", "",
                                   "Three lines below start with a dot and must come back unchanged:",
                                   ".single dot", "..two dots", ".", "End of reply."};
    server.on("HEAD 1", ScriptedNntpServer::multiLine("221 1 <a@x>", {"Subject: Welcome to alt.tolvane.text"}));
    server.on("BODY 1", ScriptedNntpServer::multiLine("222 1 <a@x> body", first));
    server.on("HEAD 2", ScriptedNntpServer::multiLine("221 2 <b@x>", {"Subject: Re: Welcome"}));
    server.on("BODY 2", ScriptedNntpServer::multiLine("222 2 <b@x> body", second));
    const QStringList subjects{"Welcome to alt.tolvane.text", "Re  Welcome to alt.tolvane.text",
                               "Not selected"};
    for (int n = 1; n <= 3; ++n)
        sql::exec(p.databases.ArticlesDb(),
                  "INSERT INTO Articles (NewsGroup, Subject, ArticleNumber, Download, ByteSize) VALUES (?, ?, ?, 'Y', 900)",
                  {"alt.tolvane.text", subjects[n - 1], n});
    QStringList lines;
    for (const QString& s : subjects)
        lines.append(s + QStringLiteral("\t[alt.tolvane.text - 900 Bytes]"));
    QStringListModel list(lines);
    QAbstractItemView* flagged = f.form.articlesTab().FilterReturnList;
    flagged->setModel(&list);
    flagged->selectionModel()->select(list.index(0), QItemSelectionModel::Select);
    flagged->selectionModel()->select(list.index(1), QItemSelectionModel::Select);
    QCOMPARE(f.form.selectedSubjects(), subjects.mid(0, 2));

    f.form.runCommand(QStringLiteral("mnuReadArticle"));

    Reader* reader = f.form.reader();
    QVERIFY(reader);
    const QList<ArticleDoc*> docs = reader->articles();
    QCOMPARE(docs.size(), 2);  // in subject order, as they were fetched
    QCOMPARE(docs[0]->windowTitle(), QStringLiteral("Re: Welcome"));  // the subject as posted
    QCOMPARE(docs[1]->windowTitle(), subjects[0]);
    QVERIFY(docs[0]->rtfReader->toPlainText().contains(QStringLiteral("\n.single dot\n..two dots\n.\nEnd of reply.")));
    QCOMPARE(server.commands, (QList<QByteArray>{"GROUP alt.tolvane.text", "HEAD 2", "BODY 2", "HEAD 1", "BODY 1"}));
    QCOMPARE(sql::scalar(p.databases.ArticlesDb(), "SELECT Subject FROM Articles WHERE Download = 'Y'").toString(),
             QStringLiteral("Not selected"));
    QVERIFY(!p.bodies.ReadMode);
    flagged->setModel(nullptr);

    QIcon icon;  // as the program has it
    initResources();
    for (int size : {16, 32})
        icon.addFile(QStringLiteral(":/icons/tolvane-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    reader->resize(960, 640);
    reader->mnuTileV_Click();
    QApplication::processEvents();
    const QString shots = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    if (!shots.isEmpty() && QDir().mkpath(shots))
        QVERIFY(reader->grab().save(shots + QStringLiteral("/reader.png")));
}

QTEST_MAIN(TestReader)
#include "test_reader.moc"
