#pragma once

#include "program/MainWindowHooks.h"
#include "ui/DBForm.h"
#include "ui/MenuTable.h"
#include "ui/SelHdrRetrieve.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

class QMimeData;
#include <functional>

class QTabWidget;
class QToolBar;

namespace tolvane {

class ArticlesTab;
class BatchForm;
class Guard;
class ImageForm;
class NewsgroupsTab;
class Program;
class Reader;
class StatusPanel;
class TipBox;

// The main window: menus, toolbar, the Articles and Newsgroups tabs and the
// status bar. Every command starts here and every operation reports here.
class MainForm : public QMainWindow, public MainWindowHooks {
    Q_OBJECT
public:
    explicit MainForm(Program& program, QWidget* parent = nullptr);
    ~MainForm() override;

    // Left, top, width and height in layout units; a size of 0 gives the minimum size.
    void placeMainWindow(const QRect& layoutUnits) override;
    void LoadToolbar() override;
    void InitArticlesTab() override;
    void showImageWindow() override;
    void showFirstStartPreferences() override;

    void InitNewsgroupsTab();
    // The main tabs' change: enters the tab chosen, except during a layout pass.
    void SSTab1_Click(int tab);
    // False for a key that runs no procedure, reported as a failure.
    bool Toolbar1_ButtonClick(const QString& key);
    // Runs the procedure of a command by its menu name. A name without one is
    // a fault of the window: reported as a failure (Error.log and the status
    // line) and answered with false.
    bool runCommand(const QString& command);
    bool knowsCommand(const QString& command) const { return procedures_.contains(command); }

    // 0 off, 1 stepping, 2 still; other modes change nothing.
    void AnimateAction(int mode);
    // The reset of the status bar at the end of an operation.
    void ClearInfo();
    void DisableOnline() { setOnlineEnabled(false); }
    void EnableOnline() { setOnlineEnabled(true); }

    const CommandIndex& commands() const { return commands_; }
    TipBox& tips() { return *tips_; }
    StatusPanel& statusPanel() { return *statusPanel_; }
    ArticlesTab& articlesTab() { return *articlesTab_; }
    NewsgroupsTab& newsgroupsTab() { return *newsgroupsTab_; }
    SelHdrRetrieve* selHdrRetrieve() const { return selHdrRetrieve_; }
    // The image viewer while it is open, else nullptr.
    ImageForm* imageWindow() const;
    // For the decoder: shows a decoded picture in the viewer when it is open and wants it.
    void showDecodedPicture(const QString& path);
    // "View Images": opens or closes the image viewer and stores the option.
    void mnuThumbs_Click();
    // The data viewer while it is open.
    DBForm* dataViewer() const { return dbForm_; }
    // Where the selective retrieval dialog sends the chosen groups: the connection core, unless replaced.
    void setHeaderRetrieval(SelHdrRetrieve::Retrieval retrieve) { retrieveSelectedHeaders_ = std::move(retrieve); }

    // "Global Batch Processing...": the batch window, one at a time, not modal.
    void GlobalBatch_Click();
    BatchForm* batchWindow() const;

    // The article reader, made when it is first shown.
    Reader* reader() const { return reader_; }
    void showReader();
    // The subjects of the selected lines of the flagged list, in list order.
    QStringList selectedSubjects() const;

    // The maker's addresses the Help menu opens: settings of the build.
    static QUrl webAddress();
    static QUrl mailAddress();

    bool ResizeInProgress = false;

signals:
    void preferencesRequested();
    void helpRequested(int topic);  // 0 the contents, 63 the tutorial
    void aboutRequested();
    void firstStartPreferencesRequested();
    void imageWindowRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildContent();
    void wireCommands();
    void wireOptions();
    void showTabCommands(int tab);
    void setOnlineEnabled(bool enabled);
    void setStopEnabled(bool enabled);
    void showArticleCount(Guard& step);
    void saveWindowPlace();
    // Opens `window` on the screen of this one, where it was last left.
    void keepPlace(QWidget& window, const QString& name);
    void showSelHdrRetrieve();
    void mnuViewer_Click();
    void mnuCompact_Click();
    void endProgram();
    void wireArticleRetrieval();
    void reportNoProcedure(const QString& what);
    // The local .nzb files a drop carries.
    static QStringList droppedNzbFiles(const QMimeData& data);

    Program& program_;
    CommandIndex commands_;
    QHash<QString, std::function<void()>> procedures_;
    QToolBar* toolbar_ = nullptr;
    QWidget* fastPic_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    TipBox* tips_ = nullptr;
    ArticlesTab* articlesTab_ = nullptr;
    NewsgroupsTab* newsgroupsTab_ = nullptr;
    StatusPanel* statusPanel_ = nullptr;
    QPointer<SelHdrRetrieve> selHdrRetrieve_;
    QPointer<ImageForm> imageForm_;
    QPointer<DBForm> dbForm_;
    QPointer<BatchForm> batchForm_;
    SelHdrRetrieve::Retrieval retrieveSelectedHeaders_;
    bool exiting_ = false;
    Reader* reader_ = nullptr;
};

}  // namespace tolvane
