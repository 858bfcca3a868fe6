#pragma once

#include "nntp/ArticleSink.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QTextEdit;

namespace tolvane {

class ErrorHandler;
class Prompter;

// One article in the reader: its text fills the window.
class ArticleDoc : public QWidget {
    Q_OBJECT
public:
    ArticleDoc(int tag, const QString& caption, QWidget* parent = nullptr);

    // The article's number in the reader's list, as its tag.
    int tag() const { return property("tag").toInt(); }

    QTextEdit* rtfReader;
    // What Save As proposes as the file's name: the article's subject, or the opened file's name.
    QString subject;
};

// "Article Viewer": text articles, fetched for reading or opened from files,
// each in a window of its own, to read, save as rich or plain text and print.
class Reader : public QMainWindow, public ArticleSink {
    Q_OBJECT
public:
    Reader(Prompter& prompter, ErrorHandler& errors, QString articlesFolder, QWidget* parent = nullptr);
    ~Reader() override;

    // A fetched article, its header fields above its body: a new window in
    // slot `seq`; the list is made anew with `seq` slots.
    void showArticle(const Article& article) override;

    void mnuOpen_Click();
    void mnuSave_Click();
    void mnuPrintSetup_Click();
    void mnuPrint_Click();
    void mnuExit_Click() { close(); }
    void mnuTileH_Click();
    void mnuTileV_Click();
    void mnuCascade_Click();
    void mnuArrange_Click();

    // A file in a new window in a new slot at the end of the list.
    ArticleDoc* openArticle(const QString& path);
    // Plain text in UTF-8 when the name ends in TXT (any case), else rich text;
    // a name without an extension gets .txt. The window takes the file's name as its caption.
    bool saveArticle(ArticleDoc& article, QString path);
    // The selected text of the active article, or all of it when nothing is selected.
    void printArticle(QPrinter& printer);

    ArticleDoc* activeArticle() const;
    QList<ArticleDoc*> articles() const;
    // The article windows by number, from 1 (index 0); windows that were closed
    // or dropped from the list leave empty slots.
    const QList<QPointer<ArticleDoc>>& ArticleWindows() const { return articleWindows_; }
    QMdiArea* area() const { return area_; }

    static QString fileTypes();
    // The name Save As proposes for an article of this subject.
    static QString proposedFileName(const QString& subject);

    QAction* mnuOpen;
    QAction* mnuSave;
    QAction* mnuPrintSetup;
    QAction* mnuPrint;
    QAction* mnuExit;
    QAction* mnuTileH;
    QAction* mnuTileV;
    QAction* mnuCascade;
    QAction* mnuArrange;

signals:
    // The reader closed with all its windows.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ArticleDoc* addArticle(int tag, const QString& caption);
    void fillWindowMenu();
    void tile(Qt::Orientation orientation);
    QPrinter& printer();

    Prompter& prompter_;
    ErrorHandler& errors_;
    QString articlesFolder_;
    QMdiArea* area_;
    QMenu* windowMenu_;
    QList<QAction*> windowEntries_;
    QList<QPointer<ArticleDoc>> articleWindows_;
    std::unique_ptr<QPrinter> printer_;
};

}  // namespace tolvane
