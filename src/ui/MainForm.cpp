#include "ui/MainForm.h"

#include "base/Failure.h"
#include "base/Guard.h"
#include "base/Prompter.h"
#include "base/SettingsKeys.h"
#include "program/ClearInfo.h"
#include "program/OptionCommands.h"
#include "program/Program.h"
#include "batch/BatchRun.h"
#include "ui/ArticlesTab.h"
#include "ui/BatchForm.h"
#include "ui/FilterFrame.h"
#include "ui/ImageForm.h"
#include "ui/LayoutUnits.h"
#include "ui/NewsgroupsTab.h"
#include "ui/Reader.h"
#include "ui/Resources.h"
#include "ui/StatusPanel.h"
#include "ui/TipBox.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>
#include <QResizeEvent>
#include <QTabWidget>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <optional>

namespace tolvane {

namespace {

// The smallest client area the tabs are laid out for.
constexpr int MinimumWidth = 9585;
constexpr int MinimumHeight = 6705;
constexpr int TutorialTopic = 63;

// The commands the connection core answers.
using OnlineCommand = void (OnlineCommands::*)();
const std::pair<const char*, OnlineCommand> OnlineProcedures[] = {
    {"mnuNewHeaders", &OnlineCommands::mnuNewHeaders_Click},
    {"mnuNewList", &OnlineCommands::mnuNewList_Click},
    {"mnuRefreshList", &OnlineCommands::mnuRefreshList_Click},
    {"mnuCatchUpAll", &OnlineCommands::mnuCatchUpAll_Click},
    {"mnuStop", &OnlineCommands::mnuStop_Click},
    {"StatusLabel_DblClick", &OnlineCommands::StatusLabel_DblClick},
    {"mnuDataStreamView", &OnlineCommands::mnuDataStreamView_Click},
};

// The purges, each with the confirmation it asks.
using MaintenanceCommand = void (MaintenanceCommands::*)();
const std::pair<const char*, MaintenanceCommand> MaintenanceProcedures[] = {
    {"mnuPurgeArticles", &MaintenanceCommands::mnuPurgeArticles_Click},
    {"mnuPurgeUnflagged", &MaintenanceCommands::mnuPurgeUnflagged_Click},
    {"mnuMultiSensePurge", &MaintenanceCommands::mnuMultiSensePurge_Click},
    {"mnuPurgeMask", &MaintenanceCommands::mnuPurgeMask_Click},
    {"mnuPurgeList", &MaintenanceCommands::mnuPurgeList_Click},
};

// The settings store keeps the geometry as 16-bit numbers.
QString storedUnits(int units)
{
    using Stored = std::numeric_limits<qint16>;
    return QString::number(std::clamp<int>(units, Stored::min(), Stored::max()));
}

// Without a browser or mail program to answer, the address is shown to be copied.
void openOrShow(const QUrl& address, Prompter& prompter)
{
    if (QDesktopServices::openUrl(address))
        return;
    const QString text =
        address.scheme() == QLatin1String("mailto")
            ? QStringLiteral("No mail program answered on this desktop, so no mail was started.  The address to "
                             "write to:\n\n%1")
                  .arg(address.path())
            : QStringLiteral("No web browser answered on this desktop, so the web site did not open.  Its address, "
                             "to copy into a browser:\n\n%1")
                  .arg(address.toString());
    prompter.message(text, Prompter::programTitle(), Prompter::Icon::Information);
}

}  // namespace

MainForm::MainForm(Program& program, QWidget* parent) : QMainWindow(parent), program_(program)
{
    initResources();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tolvane"));
    setContextMenuPolicy(Qt::NoContextMenu);  // no toolbar switch: the toolbar is always there
    setAcceptDrops(true);                      // an NZB file dropped on the window is opened

    commands_.buildMenus(*this, [this](const QString& command) { runCommand(command); });
    toolbar_ = new QToolBar(QStringLiteral("Toolbar"), this);
    toolbar_->setObjectName(QStringLiteral("Toolbar1"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setIconSize(QSize(24, 24));
    addToolBar(toolbar_);
    buildContent();
    statusPanel_ = new StatusPanel(program_.status, this);
    setStatusBar(statusPanel_);
    setMinimumSize(LayoutUnits::of(this).pixels(MinimumWidth, MinimumHeight));

    wireCommands();
    wireOptions();
    wireArticleRetrieval();
    StatusModel& status = program_.status;
    connect(&status, &StatusModel::onlineEnabledChanged, this, &MainForm::setOnlineEnabled);
    connect(&status, &StatusModel::stopEnabledChanged, this, &MainForm::setStopEnabled);
    connect(statusPanel_, &StatusPanel::statusLabelDoubleClicked, this,
            [this] { runCommand(QStringLiteral("StatusLabel_DblClick")); });
    connect(&program_.notifications, &Notifications::newsGroupsChanged, this, [this] {
        if (newsgroupsTab_->isBound())
            newsgroupsTab_->RefreshGrids();
        else
            newsgroupsTab_->FillNewsList();
    });
    connect(&program_.notifications, &Notifications::articlesChanged, this, [this] {
        Guard step(program_.errors, QStringLiteral("Module: SharedCode (ClearInfo)"));
        showArticleCount(step);
    });
}

MainForm::~MainForm()
{
    delete imageForm_.data();  // a window of its own, without a parent to take it along
    program_.articleCollector.setArticleSink(nullptr);  // the reader goes with the window
}

void MainForm::buildContent()
{
    fastPic_ = new QWidget(this);
    fastPic_->setObjectName(QStringLiteral("FastPic"));
    tabs_ = new QTabWidget(fastPic_);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    tips_ = new TipBox(tabs_);
    articlesTab_ = new ArticlesTab(program_.status, program_.filter, *commands_.menu(QStringLiteral("mnuPopFilter")),
                                   *commands_.menu(QStringLiteral("mnuPopFlags")), tabs_);
    newsgroupsTab_ = new NewsgroupsTab(program_, *tips_, *commands_.menu(QStringLiteral("mnuPopUnsub")),
                                       *commands_.menu(QStringLiteral("mnuPopSub")), tabs_);
    articlesTab_->showFlagged(program_.flagged);
    tabs_->addTab(articlesTab_, QStringLiteral("Ar&ticles"));
    tabs_->addTab(newsgroupsTab_, QStringLiteral("News&Groups"));
    connect(tabs_, &QTabWidget::currentChanged, this, &MainForm::SSTab1_Click);

    auto* layout = new QVBoxLayout(fastPic_);
    const LayoutUnits units = LayoutUnits::of(this);
    layout->setContentsMargins(units.xPixels(15), 0, units.xPixels(75), units.yPixels(75));
    layout->addWidget(tabs_);
    setCentralWidget(fastPic_);
}

void MainForm::wireCommands()
{
    NewsgroupsTab& groups = *newsgroupsTab_;
    procedures_ = {
        {QStringLiteral("mnuExit"), [this] { endProgram(); }},
        {QStringLiteral("mnuSelHdrRetrieve"), [this] { showSelHdrRetrieve(); }},
        {QStringLiteral("Customize"), [this] { emit preferencesRequested(); }},
        {QStringLiteral("mnuHelp"), [this] { emit helpRequested(0); }},
        {QStringLiteral("mnu_tutorial"), [this] { emit helpRequested(TutorialTopic); }},
        {QStringLiteral("mnuAbout"), [this] { emit aboutRequested(); }},
        {QStringLiteral("mnu_www"), [this] { openOrShow(webAddress(), program_.prompter); }},
        {QStringLiteral("mnu_mailto"), [this] { openOrShow(mailAddress(), program_.prompter); }},
        {QStringLiteral("Subscribe"), [&groups] { groups.Subscribe_Click(); }},
        {QStringLiteral("Unsubscribe"), [&groups] { groups.Unsubscribe_Click(); }},
        {QStringLiteral("SubscribeAll"), [&groups] { groups.SubscribeAll_Click(); }},
        {QStringLiteral("UnsubscribeAll"), [&groups] { groups.UnsubscribeAll_Click(); }},
        {QStringLiteral("mnuPopDeleteUnsubGroups"), [&groups] { groups.deleteSelectedGroups(false); }},
        {QStringLiteral("mnuPopDeleteSubGroups"), [&groups] { groups.deleteSelectedGroups(true); }},
        {QStringLiteral("mnuOpenFilter"), [this] { program_.filter.chooseFilterFile(); }},
        {QStringLiteral("mnuSaveFilter"), [this] { program_.filter.SaveFilterFile(); }},
        {QStringLiteral("mnuOpenNzb"), [this] { program_.nzb.mnuOpenNzb_Click(); }},
        {QStringLiteral("mnuSaveNzb"), [this] { program_.nzb.mnuSaveNzb_Click(); }},
        {QStringLiteral("mnuClearFilter"), [this] { program_.filter.mnuClearFilter_Click(); }},
        {QStringLiteral("mnuViewer"), [this] { mnuViewer_Click(); }},
        {QStringLiteral("mnuCompact"), [this] { mnuCompact_Click(); }},
        {QStringLiteral("GlobalBatch"), [this] { GlobalBatch_Click(); }},
    };
    // The flagged list's commands act on its selected lines, then select the line after the removed ones.
    ArticleCommands& flags = program_.articleCommands;
    ArticlesTab& tab = *articlesTab_;
    const auto onSelected = [&tab, &flags](std::optional<int> (ArticleCommands::*command)(const QList<int>&)) {
        return [&tab, &flags, command] {
            if (const std::optional<int> next = (flags.*command)(tab.selectedLines()))
                tab.selectLine(*next);
        };
    };
    procedures_.insert(QStringLiteral("mnuSubmitFilter"),
                       [this, &flags] { flags.mnuSubmitFilter_Click(program_.filter.value()); });
    procedures_.insert(QStringLiteral("mnuPurgeFlags"), [&flags] { flags.mnuPurgeFlags_Click(); });
    procedures_.insert(QStringLiteral("mnuUnflagSelArticles"), onSelected(&ArticleCommands::mnuUnflagSelArticles_Click));
    procedures_.insert(QStringLiteral("mnuPopDeleteArticles"), onSelected(&ArticleCommands::mnuPopDeleteArticles_Click));
    connect(&tab, &ArticlesTab::deleteKeyReleased, this, [&tab, &flags] {
        if (const std::optional<int> next = flags.FilterReturnList_KeyUp(Qt::Key_Delete, tab.selectedLines()))
            tab.selectLine(*next);
    });

    procedures_.insert(QStringLiteral("mnuDecodeNow"), [this] { program_.decoder.mnuDecodeNow_Click(); });
    connect(&program_.decoder, &DecodeRun::pictureDecoded, this, &MainForm::showDecodedPicture);
    MaintenanceCommands& maintenance = program_.maintenance;
    for (const auto& [name, command] : MaintenanceProcedures)
        procedures_.insert(QString::fromLatin1(name), [&maintenance, command] { (maintenance.*command)(); });
    OnlineCommands& online = program_.online;
    for (const auto& [name, command] : OnlineProcedures)
        procedures_.insert(QString::fromLatin1(name), [&online, command] { (online.*command)(); });
    retrieveSelectedHeaders_ = [&online](const QStringList& subscribed, const QStringList& unsubscribed) {
        online.retrieveSelectedHeaders(subscribed, unsubscribed);
    };
}

void MainForm::wireOptions()
{
    Options& options = program_.options;
    for (int o = 0; o < Options::Count; ++o) {
        const auto option = static_cast<Options::Option>(o);
        QAction* item = commands_.action(Options::menuName(option));
        item->setCheckable(true);
        item->setChecked(options.isChecked(option));
        procedures_.insert(Options::menuName(option), [this, option, item] {
            toggleOptionCommand(program_, option, [this](bool busy) {
                if (busy)
                    setCursor(Qt::WaitCursor);
                else
                    unsetCursor();
            });
            item->setChecked(program_.options.isChecked(option));  // the mark follows the option, not the click
        });
    }
    procedures_.insert(Options::menuName(Options::Thumbs), [this] { mnuThumbs_Click(); });
    connect(&options, &Options::changed, this, [this](Options::Option option, bool checked) {
        commands_.action(Options::menuName(option))->setChecked(checked);
    });
}

// The commands that fetch flagged articles, and the article reader they read into.
void MainForm::wireArticleRetrieval()
{
    BodyCommands& bodies = program_.bodyCommands;
    procedures_.insert(QStringLiteral("mnuRetrieveArticles"), [&bodies] { bodies.mnuRetrieveArticles_Click(); });
    procedures_.insert(QStringLiteral("mnuRetrieveSelArticles"),
                       [this, &bodies] { bodies.mnuRetrieveSelArticles_Click(selectedSubjects()); });
    procedures_.insert(QStringLiteral("mnuReadAll"), [this, &bodies] {
        showReader();
        bodies.mnuReadAll_Click();
    });
    procedures_.insert(QStringLiteral("mnuReadArticle"), [this, &bodies] {
        const QStringList subjects = selectedSubjects();
        showReader();
        bodies.mnuReadArticle_Click(subjects);
    });
    procedures_.insert(QStringLiteral("mnuArticleReader"), [this] { showReader(); });
    procedures_.insert(QStringLiteral("mnuDataStreamView"), [this] {
        program_.online.mnuDataStreamView_Click();
        showReader();
    });
}

void MainForm::showReader()
{
    if (!reader_) {
        reader_ = new Reader(program_.prompter, program_.errors,
                             program_.settings.programFolder() + QStringLiteral("/Articles"), this);
        program_.articleCollector.setArticleSink(reader_);
        connect(reader_, &Reader::closed, this, [this] { program_.bodyCommands.articleReaderClosed(); });
        keepPlace(*reader_, QStringLiteral("Reader"));
    }
    reader_->show();
    reader_->raise();
    reader_->activateWindow();
}

QStringList MainForm::selectedSubjects() const
{
    const QItemSelectionModel* selection = articlesTab_->FilterReturnList->selectionModel();
    if (!selection)
        return {};
    QModelIndexList lines = selection->selectedIndexes();
    std::sort(lines.begin(), lines.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList subjects;
    for (const QModelIndex& line : std::as_const(lines))
        if (line.column() == 0)  // a row is selected in every column; the first holds the subject
            subjects.append(line.data().toString().section(u'\t', 0, 0));
    return subjects;
}

QUrl MainForm::webAddress()
{
    return QUrl(QStringLiteral(TOLVANE_WEB_ADDRESS));
}

QUrl MainForm::mailAddress()
{
    return QUrl(QStringLiteral("mailto:" TOLVANE_MAIL_ADDRESS));
}

bool MainForm::runCommand(const QString& command)
{
    const auto procedure = procedures_.constFind(command);
    if (procedure == procedures_.constEnd()) {
        reportNoProcedure(QStringLiteral("the command ") + command);
        return false;
    }
    (*procedure)();
    return true;
}

bool MainForm::Toolbar1_ButtonClick(const QString& key)
{
    const QString command = CommandIndex::toolbarCommand(key);
    if (command.isEmpty()) {
        reportNoProcedure(QStringLiteral("the toolbar key ") + key);
        return false;
    }
    return runCommand(command);
}

// A menu item or button that does nothing would fail silently: say it.
void MainForm::reportNoProcedure(const QString& what)
{
    Guard step(program_.errors, QStringLiteral("Form: MainForm (runCommand)"));
    step([&] { throw Failure(Err::General, QStringLiteral("No procedure answers %1.").arg(what)); });
}

void MainForm::LoadToolbar()
{
    commands_.buildToolbar(*toolbar_, [this](const QString& key) { Toolbar1_ButtonClick(key); });
}

void MainForm::setOnlineEnabled(bool enabled)
{
    for (const QString& name : CommandIndex::onlineCommands())
        if (QAction* item = commands_.action(name))
            item->setEnabled(enabled);
}

void MainForm::setStopEnabled(bool enabled)
{
    for (const QString& name : {QStringLiteral("Stop"), QStringLiteral("mnuStop")})
        if (QAction* item = commands_.action(name))
            item->setEnabled(enabled);
}

void MainForm::showTabCommands(int tab)
{
    for (const QString& name : CommandIndex::articlesTabCommands())
        if (QAction* item = commands_.action(name))
            item->setVisible(tab == StatusModel::ArticlesTab);
    for (const QString& name : CommandIndex::newsgroupsTabCommands())
        if (QAction* item = commands_.action(name))
            item->setVisible(tab == StatusModel::NewsgroupsTab);
}

void MainForm::SSTab1_Click(int tab)
{
    program_.status.setCurrentTab(tab);
    if (ResizeInProgress)
        return;
    if (tab == StatusModel::ArticlesTab)
        InitArticlesTab();
    else if (tab == StatusModel::NewsgroupsTab)
        InitNewsgroupsTab();
    ResizeInProgress = false;
}

void MainForm::InitArticlesTab()
{
    Guard step(program_.errors, QStringLiteral("Module: SharedCode (InitArticlesTab)"));
    fastPic_->setUpdatesEnabled(false);  // the switch does not flicker
    showTabCommands(StatusModel::ArticlesTab);
    if (auto* filterArea = articlesTab_->findChild<FilterFrame*>())
        filterArea->showFindPage();
    fastPic_->setUpdatesEnabled(true);
    if (program_.startup.StartupComplete)
        return;
    showArticleCount(step);
    show();
    repaint();
    program_.filterEngine.FillFilterList();
}

void MainForm::InitNewsgroupsTab()
{
    fastPic_->setUpdatesEnabled(false);
    showTabCommands(StatusModel::NewsgroupsTab);
    newsgroupsTab_->setFirstColumnWidths();
    fastPic_->setUpdatesEnabled(true);
    newsgroupsTab_->FillNewsList();
}

void MainForm::showArticleCount(Guard& step)
{
    step([&] { tolvane::showArticleCount(program_.status, program_.articles); });
}

void MainForm::AnimateAction(int mode)
{
    if (mode >= 0 && mode <= 2)
        program_.status.setAnimationMode(mode);
}

void MainForm::ClearInfo()
{
    tolvane::ClearInfo(program_.status, program_.articles, program_.errors);
}

void MainForm::placeMainWindow(const QRect& layoutUnits)
{
    // The stored place, or on a first start a share of the screen, always wholly on the screen.
    const QRect stored = LayoutUnits::of(this).pixels(layoutUnits);
    const QMargins margins = placement::frameMargins(*this, nullptr);
    const QRect area = placement::areaAt(stored);
    const QRect wanted = stored.isEmpty()
                             ? placement::firstStart(area, minimumSize().grownBy(margins))
                             : QRect(stored.topLeft(), stored.size().expandedTo(minimumSize()).grownBy(margins));
    placement::setFrame(*this, placement::fitted(wanted, area), margins);
}

void MainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isMinimized())
        return;
    ResizeInProgress = true;
    saveWindowPlace();
    ResizeInProgress = false;
}

void MainForm::saveWindowPlace()
{
    // The place includes the window manager's frame, the size does not: both
    // are what move() and resize() take back at the next start.
    const QRect place = LayoutUnits::of(this).units(QRect(pos(), size()));
    Guard step(program_.errors, QStringLiteral("Form: MainForm (Form_Resize)"));
    step([&] { program_.settings.setValue(key::MainLeft, storedUnits(place.x())); });
    step([&] { program_.settings.setValue(key::MainTop, storedUnits(place.y())); });
    step([&] { program_.settings.setValue(key::MainWidth, storedUnits(place.width())); });
    step([&] { program_.settings.setValue(key::MainHeight, storedUnits(place.height())); });
}

void MainForm::showImageWindow()
{
    // A closed viewer is on its way out: a new one starts afresh, "AutoView As Decoded" checked.
    if (!imageForm_ || !imageForm_->isVisible()) {
        imageForm_ = new ImageForm(program_);
        imageForm_->setAttribute(Qt::WA_DeleteOnClose);
        keepPlace(*imageForm_, QStringLiteral("ImageForm"));
    }
    imageForm_->show();
    emit imageWindowRequested();
}

ImageForm* MainForm::imageWindow() const
{
    return imageForm_ && imageForm_->isVisible() ? imageForm_.data() : nullptr;
}

void MainForm::showDecodedPicture(const QString& path)
{
    if (ImageForm* viewer = imageWindow())
        viewer->showPicture(path);
}

void MainForm::mnuThumbs_Click()
{
    program_.settings.toggleOption(program_.errors, program_.options, Options::Thumbs);
    const bool on = program_.options.isChecked(Options::Thumbs);
    commands_.action(Options::menuName(Options::Thumbs))->setChecked(on);
    if (on)
        showImageWindow();
    else if (ImageForm* viewer = imageWindow())
        viewer->close();
}

void MainForm::showFirstStartPreferences()
{
    emit firstStartPreferencesRequested();
}

void MainForm::showSelHdrRetrieve()
{
    if (selHdrRetrieve_ && selHdrRetrieve_->isVisible()) {
        selHdrRetrieve_->raise();
        selHdrRetrieve_->activateWindow();
        return;
    }
    delete selHdrRetrieve_;  // a closed dialog lists the groups of its time; a new one reads them anew
    selHdrRetrieve_ = new SelHdrRetrieve(program_, retrieveSelectedHeaders_, this);
    selHdrRetrieve_->setAttribute(Qt::WA_DeleteOnClose);
    keepPlace(*selHdrRetrieve_, QStringLiteral("SelHdrRetrieve"));
    selHdrRetrieve_->show();
}

BatchForm* MainForm::batchWindow() const
{
    return batchForm_;
}

void MainForm::GlobalBatch_Click()
{
    if (batchForm_ && batchForm_->isVisible()) {
        batchForm_->showNormal();
        batchForm_->raise();
        batchForm_->activateWindow();
        return;
    }
    if (batchForm_ && batchForm_->run().running())
        return;  // a cancelled run still unwinding: its window goes with it
    delete batchForm_;  // closed windows start afresh
    batchForm_ = new BatchForm(program_, this);
    batchForm_->setAttribute(Qt::WA_DeleteOnClose);
    keepPlace(*batchForm_, QStringLiteral("BatchForm"));
    connect(batchForm_, &BatchForm::mainWindowWanted, this, [this] {
        show();
        raise();
        activateWindow();
    });
    batchForm_->show();
}

void MainForm::mnuViewer_Click()
{
    Guard step(program_.errors, QStringLiteral("Form: MainForm (mnuViewer_Click)"));
    step([&] {
        if (!dbForm_) {
            dbForm_ = new DBForm(program_, this);
            dbForm_->setAttribute(Qt::WA_DeleteOnClose);
            keepPlace(*dbForm_, QStringLiteral("DBForm"));
        }
        dbForm_->show();
        dbForm_->raise();
        dbForm_->activateWindow();
    });
}

void MainForm::mnuCompact_Click()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    program_.maintenance.mnuCompact_Click([this] {
        // Gone at once, not later: each reads the files through connections of its own.
        const QList<QWidget*> reading{dbForm_.data(), selHdrRetrieve_.data()};
        for (QWidget* window : reading) {
            if (window) {
                window->close();
                delete window;
            }
        }
    });
    QGuiApplication::restoreOverrideCursor();
}

QStringList MainForm::droppedNzbFiles(const QMimeData& data)
{
    QStringList files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".nzb"), Qt::CaseInsensitive))
            files.append(url.toLocalFile());
    return files;
}

void MainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedNzbFiles(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainForm::dropEvent(QDropEvent* event)
{
    const QStringList files = droppedNzbFiles(*event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    for (const QString& file : files)
        program_.nzb.openNzb(file);
}

void MainForm::closeEvent(QCloseEvent* event)
{
    if (!exiting_ && program_.dialUp.RasConnected) {
        const auto answer = program_.prompter.question(
            QStringLiteral("Your Dial-up Networking connection is still active.  Closing Tolvane will terminate this "
                           "connection.  Do you wish to continue?"),
            QStringLiteral("Connection Still Active"), Prompter::Buttons::YesNo, Prompter::Icon::Question,
            Prompter::Answer::Yes);
        if (answer != Prompter::Answer::Yes) {
            event->ignore();
            return;
        }
        Guard step(program_.errors, QStringLiteral("Form: MainForm (Form_Unload)"));
        step([&] { program_.dialUp.hangUp(); });
    }
    event->accept();
    endProgram();
}

void MainForm::keepPlace(QWidget& window, const QString& name)
{
    WindowPlacement::keep(window, program_.settings, program_.errors, name, this);
}

void MainForm::endProgram()
{
    // Ends the run at once: no window is asked whether it may close. Where
    // the window was left, not only its last size, is where it opens next.
    if (!isMinimized())
        saveWindowPlace();
    exiting_ = true;
    QCoreApplication::exit(0);
}

}  // namespace tolvane
