#include "ui/Reader.h"

#include "base/ErrorMapping.h"
#include "base/FileNames.h"
#include "base/Guard.h"
#include "base/Prompter.h"
#include "nntp/ArticleCollector.h"
#include "ui/LayoutUnits.h"
#include "ui/RichText.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tolvane {

namespace {

QAction* menuItem(QMenu* menu, const char* name, const char* caption)
{
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// A file's text: rich text by its content or its name, else UTF-8 where it is valid and Windows-1252 where not.
QString fileText(const QString& path, const QByteArray& bytes)
{
    if (looksLikeRtf(bytes) || path.endsWith(QLatin1String(".rtf"), Qt::CaseInsensitive))
        return rtfToPlain(bytes);
    QString text = articleText(bytes, {});
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

}  // namespace

ArticleDoc::ArticleDoc(int tag, const QString& caption, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ArticleDoc"));
    setProperty("tag", QString::number(tag));
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Article") : caption);
    rtfReader = new QTextEdit(this);
    rtfReader->setObjectName(QStringLiteral("rtfReader"));
    rtfReader->setAcceptRichText(false);
    rtfReader->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    rtfReader->setLineWrapMode(QTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rtfReader);  // fills the window however it is sized
    setAttribute(Qt::WA_DeleteOnClose);
}

Reader::Reader(Prompter& prompter, ErrorHandler& errors, QString articlesFolder, QWidget* parent)
    : QMainWindow(parent, Qt::Window),
      prompter_(prompter),
      errors_(errors),
      articlesFolder_(std::move(articlesFolder)),
      articleWindows_(1)  // one empty slot, as at start-up
{
    setObjectName(QStringLiteral("Reader"));
    setWindowTitle(QStringLiteral("Article Viewer"));
    area_ = new QMdiArea(this);
    area_->setObjectName(QStringLiteral("ReaderArea"));
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(area_);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    mnuOpen = menuItem(file, "mnuOpen", "&Open...");
    file->addSeparator();
    mnuSave = menuItem(file, "mnuSave", "&Save Article As...");
    file->addSeparator();
    mnuPrintSetup = menuItem(file, "mnuPrintSetup", "Page Set&up...");
    mnuPrint = menuItem(file, "mnuPrint", "&Print Article...");
    file->addSeparator();
    mnuExit = menuItem(file, "mnuExit", "E&xit");

    windowMenu_ = menuBar()->addMenu(QStringLiteral("&Window"));
    windowMenu_->setObjectName(QStringLiteral("mnuWindow"));
    mnuTileH = menuItem(windowMenu_, "mnuTileH", "T&ile Windows Horizontally");
    mnuTileV = menuItem(windowMenu_, "mnuTileV", "&Tile Windows Vertically");
    mnuCascade = menuItem(windowMenu_, "mnuCascade", "&Cascade Windows");
    mnuArrange = menuItem(windowMenu_, "mnuArrange", "&Arrange Minimized Windows");
    connect(windowMenu_, &QMenu::aboutToShow, this, &Reader::fillWindowMenu);

    connect(mnuOpen, &QAction::triggered, this, &Reader::mnuOpen_Click);
    connect(mnuSave, &QAction::triggered, this, &Reader::mnuSave_Click);
    connect(mnuPrintSetup, &QAction::triggered, this, &Reader::mnuPrintSetup_Click);
    connect(mnuPrint, &QAction::triggered, this, &Reader::mnuPrint_Click);
    connect(mnuExit, &QAction::triggered, this, &Reader::mnuExit_Click);
    connect(mnuTileH, &QAction::triggered, this, &Reader::mnuTileH_Click);
    connect(mnuTileV, &QAction::triggered, this, &Reader::mnuTileV_Click);
    connect(mnuCascade, &QAction::triggered, this, &Reader::mnuCascade_Click);
    connect(mnuArrange, &QAction::triggered, this, &Reader::mnuArrange_Click);

    // Nothing to save or print until an article is there.
    mnuSave->setEnabled(false);
    mnuPrint->setEnabled(false);
    resize(LayoutUnits::of(this).pixels(9600, 7200));
}

Reader::~Reader() = default;

QString Reader::fileTypes()
{
    return QStringLiteral("Plain Text (*.txt);;Rich Text Format (*.rtf)");
}

// Characters that other systems' file names refuse become underscores, so the file can be copied anywhere.
QString Reader::proposedFileName(const QString& subject)
{
    QString stem = subject;
    for (QChar& c : stem)
        if (QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    const QString name = plainFileName(stem.simplified() + QStringLiteral(".txt"));
    return name.endsWith(QLatin1String(".txt")) ? name : QStringLiteral("Article.txt");
}

ArticleDoc* Reader::addArticle(int tag, const QString& caption)
{
    auto* doc = new ArticleDoc(tag, caption);
    QMdiSubWindow* window = area_->addSubWindow(doc);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(area_->viewport()->size() * 3 / 4);
    window->show();
    area_->setActiveSubWindow(window);
    mnuSave->setEnabled(true);
    mnuPrint->setEnabled(true);
    return doc;
}

namespace {

// The header fields, a blank line, the body: as the article reads on screen, saved and printed.
QString readableText(const Article& article)
{
    QString text;
    for (const ArticleHeaderField& field : article.headers)
        text += field.name + QStringLiteral(": ") + field.value + u'\n';
    if (!text.isEmpty())
        text += u'\n';
    return text + article.body;
}

QString headerValue(const Article& article, const QString& name)
{
    for (const ArticleHeaderField& field : article.headers)
        if (field.name == name)
            return field.value;
    return {};
}

}  // namespace

void Reader::showArticle(const Article& article)
{
    const int count = std::max(article.seq, 1);
    // The list is made anew; the windows it no longer holds stay open.
    articleWindows_ = QList<QPointer<ArticleDoc>>(count);
    // The header's subject reads as posted, encoded words decoded, where the row's was cleaned.
    const QString subject = headerValue(article, QStringLiteral("Subject"));
    ArticleDoc* doc = addArticle(count, subject.isEmpty() ? article.subject : subject);
    articleWindows_[count - 1] = doc;
    doc->subject = doc->windowTitle();
    doc->rtfReader->setPlainText(readableText(article));
    if (!isVisible())
        show();
}

void Reader::mnuOpen_Click()
{
    Guard step(errors_, QStringLiteral("Form: Reader (mnuOpen_Click)"));
    const std::optional<QString> path = prompter_.openFileName(QStringLiteral("Open Article"), articlesFolder_, fileTypes());
    if (!path)
        return;
    step([&] { openArticle(*path); });
}

ArticleDoc* Reader::openArticle(const QString& path)
{
    const int tag = static_cast<int>(articleWindows_.size()) + 1;
    ArticleDoc* doc = addArticle(tag, QFileInfo(path).fileName());
    doc->subject = QFileInfo(path).completeBaseName();
    articleWindows_.append(doc);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileFailure(file);  // the window stays, empty
    doc->rtfReader->setPlainText(fileText(path, file.readAll()));
    return doc;
}

void Reader::mnuSave_Click()
{
    Guard step(errors_, QStringLiteral("Form: Reader (mnuSave_Click)"));
    ArticleDoc* article = activeArticle();
    if (!article)
        return;
    const std::optional<QString> path = prompter_.saveFileName(
        QStringLiteral("Save Article As"), articlesFolder_ + u'/' + proposedFileName(article->subject), fileTypes());
    if (!path)
        return;
    step([&] { saveArticle(*article, *path); });
}

bool Reader::saveArticle(ArticleDoc& article, QString path)
{
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    const QString name = QFileInfo(path).fileName();
    const QString text = article.rtfReader->toPlainText();
    const QByteArray bytes = name.endsWith(QLatin1String("TXT"), Qt::CaseInsensitive) ? text.toUtf8() : plainToRtf(text);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw fileFailure(file);
    file.close();
    article.setWindowTitle(name);
    return true;
}

QPrinter& Reader::printer()
{
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void Reader::mnuPrintSetup_Click()
{
    Guard step(errors_, QStringLiteral("Form: Reader (mnuPrintSetup_Click)"));
    QPageSetupDialog dialog(&printer(), this);
    dialog.exec();
}

void Reader::mnuPrint_Click()
{
    Guard step(errors_, QStringLiteral("Form: Reader (mnuPrint_Click)"));
    ArticleDoc* article = activeArticle();
    if (!article)
        return;
    QPrintDialog dialog(&printer(), this);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, article->rtfReader->textCursor().hasSelection());
    if (dialog.exec() != QDialog::Accepted)
        return;
    step([&] { printArticle(printer()); });
}

void Reader::printArticle(QPrinter& printer)
{
    ArticleDoc* article = activeArticle();
    if (!article)
        return;
    const QTextCursor cursor = article->rtfReader->textCursor();
    QTextDocument document;
    document.setDefaultFont(article->rtfReader->font());
    document.setPlainText(cursor.hasSelection() ? cursor.selection().toPlainText()
                                                : article->rtfReader->toPlainText());
    document.print(&printer);
    if (printer.printerState() == QPrinter::Error)
        throw Failure(Err::PrinterError, QStringLiteral("The article could not be printed."));
}

ArticleDoc* Reader::activeArticle() const
{
    QMdiSubWindow* window = area_->activeSubWindow();
    if (!window) {
        const QList<QMdiSubWindow*> windows = area_->subWindowList(QMdiArea::ActivationHistoryOrder);
        window = windows.isEmpty() ? nullptr : windows.last();
    }
    return window ? qobject_cast<ArticleDoc*>(window->widget()) : nullptr;
}

QList<ArticleDoc*> Reader::articles() const
{
    QList<ArticleDoc*> docs;
    for (QMdiSubWindow* window : area_->subWindowList(QMdiArea::CreationOrder))
        if (auto* doc = qobject_cast<ArticleDoc*>(window->widget()))
            docs.append(doc);
    return docs;
}

void Reader::fillWindowMenu()
{
    for (QAction* entry : std::as_const(windowEntries_))
        delete entry;
    windowEntries_.clear();
    const QList<QMdiSubWindow*> windows = area_->subWindowList(QMdiArea::CreationOrder);
    if (windows.isEmpty())
        return;
    windowEntries_.append(windowMenu_->addSeparator());
    int n = 0;
    for (QMdiSubWindow* window : windows) {
        QAction* entry = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(++n).arg(window->windowTitle()));
        entry->setCheckable(true);
        entry->setChecked(window == area_->activeSubWindow());
        connect(entry, &QAction::triggered, window, [this, window] { area_->setActiveSubWindow(window); });
        windowEntries_.append(entry);
    }
}

void Reader::tile(Qt::Orientation orientation)
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : area_->subWindowList(QMdiArea::CreationOrder))
        if (!window->isMinimized() && window->isVisible())
            windows.append(window);
    if (windows.isEmpty())
        return;
    const QRect room = area_->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        windows[i]->showNormal();
        if (orientation == Qt::Vertical) {  // one above the other
            const int top = room.height() * i / n;
            windows[i]->setGeometry(0, top, room.width(), room.height() * (i + 1) / n - top);
        } else {  // side by side
            const int left = room.width() * i / n;
            windows[i]->setGeometry(left, 0, room.width() * (i + 1) / n - left, room.height());
        }
    }
}

void Reader::mnuTileH_Click()
{
    tile(Qt::Vertical);
}

void Reader::mnuTileV_Click()
{
    tile(Qt::Horizontal);
}

void Reader::mnuCascade_Click()
{
    Guard step(errors_, QStringLiteral("Form: Reader (mnuCascade_Click)"));
    area_->cascadeSubWindows();
}

// The minimised windows in a row along the bottom.
void Reader::mnuArrange_Click()
{
    Guard step(errors_, QStringLiteral("Form: Reader (mnuArrange_Click)"));
    const QRect room = area_->viewport()->rect();
    int left = 0;
    int bottom = room.bottom() + 1;
    for (QMdiSubWindow* window : area_->subWindowList(QMdiArea::CreationOrder)) {
        if (!window->isMinimized())
            continue;
        const QSize size = window->size();
        if (left > 0 && left + size.width() > room.width()) {
            left = 0;
            bottom -= size.height();
        }
        window->move(left, bottom - size.height());
        left += size.width();
    }
}

void Reader::closeEvent(QCloseEvent* event)
{
    area_->closeAllSubWindows();
    // Opened again, the reader starts as it did the first time.
    mnuSave->setEnabled(false);
    mnuPrint->setEnabled(false);
    event->accept();
    emit closed();
}

}  // namespace tolvane
