#include "ui/MenuTable.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace tolvane {

namespace {

enum Flag { Plain = 0, Popup = 1, DisabledAtStart = 2, NeverVisible = 4, DefaultItem = 8 };

// One row of the menu tree. Depth 0 is a menu of the menu bar (or a context
// menu), 1 an item of it, 2 an item of a submenu; an item followed by deeper
// rows is a submenu. A row without caption is a separator.
struct MenuRow {
    int depth;
    const char* name;
    const char* caption;
    const char* runs = nullptr;  // the command it stands for, when not its own
    int flags = Plain;
};

constexpr MenuRow MenuTree[] = {
    {0, "FileMenu", "&File"},
    {1, "mnuOpenFilter", "&Open Filter..."},
    {1, "SepBar5", nullptr},
    {1, "mnuSaveFilter", "&Save Filter..."},
    {1, "SepBarNzb", nullptr},
    {1, "mnuOpenNzb", "Open &NZB..."},
    {1, "SepBar22", nullptr},
    {1, "mnuExit", "E&xit"},

    {0, "OnlineMenu", "&Online"},
    {1, "mnuNewHeaders", "Retrieve All New &Headers"},
    {1, "mnuSelHdrRetrieve", "Retrieve &Some New Headers"},
    {1, "sepbar101", nullptr},
    {1, "mnuBinary", "&Binary Retrieval Processes"},
    {2, "mnuRetrieveArticles", "Retrieve All &Flagged Articles"},
    {2, "mnuRetrieveSelArticles", "Retrieve Only &Selected Articles"},
    {1, "mnuTextRetrieve", "&Text Retrieval Processes"},
    {2, "mnuReadAll", "Retrieve and Read All &Flagged Articles"},
    {2, "mnuReadArticle", "Retrieve and Read &Selected Articles"},
    {1, "SepBar6", nullptr},
    {1, "mnuStop", "&Stop All On-line Processes", nullptr, DisabledAtStart},
    {1, "SepBar7", nullptr},
    {1, "GlobalBatch", "Global &Batch Processing..."},

    {0, "FilterMenu", "&Articles"},
    {1, "mnuSubmitFilter", "&Submit Current Filter"},
    {1, "mnuClearFilter", "&Clear Current Filter"},
    {1, "SepBar40", nullptr},
    {1, "mnuPurgeFlags", "Unflag &All Articles"},
    {1, "mnuUnflagSelArticles", "Unflag Only &Selected Articles"},
    {1, "mnuSaveNzb", "Save Flagged as &NZB..."},
    {1, "SepBar45", nullptr},
    {1, "mnuPurge", "&Purge"},
    {2, "mnuMultiSensePurge", "Articles with &Missing Parts"},
    {2, "mnuPurgeUnflagged", "All &Unflagged Articles"},
    {2, "mnuPurgeArticles", "All A&rticles"},
    {1, "SepBar2", nullptr},
    {1, "ExtraFlush", "&Aggressive Header Flush"},
    {1, "CompareBin", "&Eliminate Previously Retrieved Binaries"},
    {1, "MultiSense", "&Multi-part Sensing"},

    {0, "NewsGroupsMenu", "&NewsGroups"},
    {1, "mnuNewList", "Retrieve &New NewsGroup List"},
    {1, "mnuRefreshList", "Re&fresh NewsGroup List"},
    {1, "SepBar11", nullptr},
    {1, "mnuPurgeNews", "&Purge"},
    {2, "mnuPurgeMask", "&Some NewsGroups..."},
    {2, "mnuPurgeList", "&All NewsGroups"},
    {1, "SepBar13", nullptr},
    {1, "mnuCatchUpAll", "&Catch-Up All Subscribed Groups"},

    {0, "DecodeMenu", "&Decode"},
    {1, "mnuDecodeNow", "Decode All &Binaries"},
    {1, "sepbar1", nullptr},
    {1, "mnuAutoDecode", "&AutoDecode All Articles"},
    {1, "mnuDecodeDelete", "&Delete Coded Files After Decoding"},

    {0, "UtilitiesMenu", "&Utilities"},
    {1, "mnuDBMaintain", "&Database Maintenance"},
    {2, "mnuCompact", "&Compact Databases"},
    {2, "mnuViewer", "Data &Viewer/Editor..."},
    {1, "mnuArticleReader", "Article R&eader/Viewer..."},
    {1, "mnuDataStreamView", "Data &Stream Viewport...", nullptr, NeverVisible},
    {1, "mnuThumbs", "&View Images"},

    {0, "OptionsMenu", "&Options"},
    {1, "Customize", "&Preferences..."},

    {0, "HelpMenu", "&Help"},
    {1, "mnuHelp", "&Tolvane Help Topics"},
    {1, "mnu_tutorial", "Tolvane &Tutorial"},
    {1, "sepbar122", nullptr},
    {1, "mnu_www", "Connect to Calvoran Solutions &Web Site"},
    {1, "mnu_mailto", "Send &Mail to Calvoran Solutions"},
    {1, "SepBar18", nullptr},
    {1, "mnuAbout", "&About Tolvane..."},

    {0, "mnuPopFilter", "PopUp1", nullptr, Popup},
    {1, "mnuPopOpenFilter", "&Open Filter", "mnuOpenFilter"},
    {1, "mnuPopSaveFilter", "&Save Filter", "mnuSaveFilter"},
    {1, "SepBar8", nullptr},
    {1, "mnuPopSubmitFilter", "Submit &Filter", "mnuSubmitFilter"},
    {1, "mnuPopClearFilter", "&Clear Filter", "mnuClearFilter"},

    {0, "mnuPopFlags", "PopUp2", nullptr, Popup},
    {1, "mnuPopBin", "&Binary Retrieval Processes"},
    {2, "mnuPopRetrieveArticles", "Retrieve All &Flagged Articles", "mnuRetrieveArticles"},
    {2, "mnuPopRetrieveSelArticles", "Retrieve Only &Selected Articles", "mnuRetrieveSelArticles"},
    {1, "mnuPopRead", "&Text Retrieval Processes"},
    {2, "mnuPopReadAll", "Retrieve and Read All &Flagged Articles", "mnuReadAll"},
    {2, "mnuPopReadArticle", "Retrieve and Read &Selected Articles", "mnuReadArticle"},
    {1, "SepBar16", nullptr},
    {1, "mnuPopPurgeFlags", "Unflag &All Articles", "mnuPurgeFlags"},
    {1, "mnuPopUnflagSelArticles", "Unflag &Selected Articles", "mnuUnflagSelArticles"},
    {1, "SepBar41", nullptr},
    {1, "mnuPopDeleteArticles", "&Delete Selected Articles"},

    {0, "mnuPopUnsub", "PopUp3", nullptr, Popup},
    {1, "mnuPopSubscribe", "&Subscribe to Selected Group(s)", "Subscribe", DefaultItem},
    {1, "mnuPopSubscribeAll", "Subscribe to &All Groups", "SubscribeAll"},
    {1, "SepBar44", nullptr},
    {1, "mnuPopDeleteUnsubGroups", "&Delete Selected Group(s)"},

    {0, "mnuPopSub", "PopUp4", nullptr, Popup},
    {1, "mnuPopUnsubscribe", "&Unsubscribe from Selected Group(s)", "Unsubscribe", DefaultItem},
    {1, "mnuPopUnsubscribeAll", "Unsubscribe from &All Groups", "UnsubscribeAll"},
    {1, "SpeBar10", nullptr},
    {1, "mnuPopDeleteSubGroups", "&Delete Selected Group(s)"},
    {1, "SepBar43", nullptr},
    {1, "mnuPopCatchUpAll", "&Catch Up On All Subscribed Groups", "mnuCatchUpAll"},
};

// The toolbar, left to right. A row without tip is a separator.
struct ToolbarRow {
    const char* key;
    const char* tip = nullptr;
    const char* runs = nullptr;
};

constexpr ToolbarRow Toolbar[] = {
    {"Sep1"},
    {"DLHeaders", "Retrieve New Headers", "mnuNewHeaders"},
    {"Retrieve", "Retrieve Flagged Articles", "mnuRetrieveArticles"},
    {"Sep2"},
    {"SubmitFilter", "Submit Current Filter", "mnuSubmitFilter"},
    {"ClearFilter", "Clear Current Filter", "mnuClearFilter"},
    {"PurgeFlags", "Unflag All Articles", "mnuPurgeFlags"},
    {"PurgeArticles", "Purge All Articles", "mnuPurgeArticles"},
    {"Sep3"},
    {"NewList", "Retrieve New Newsgroup List", "mnuNewList"},
    {"RefreshList", "Retrieve New Newsgroups", "mnuRefreshList"},
    {"PurgeList", "Purge All Newsgroups", "mnuPurgeList"},
    {"Sep4"},
    {"Decode", "Decode All Binaries", "mnuDecodeNow"},
    {"Sep5"},
    {"Stop", "Stop Online Process", "mnuStop"},
    {"Sep6"},
};

bool hasChildren(std::size_t row)
{
    const std::size_t next = row + 1;
    return next < std::size(MenuTree) && MenuTree[next].depth > MenuTree[row].depth;
}

}  // namespace

QAction* CommandIndex::action(const QString& name) const
{
    return actions_.value(name);
}

void CommandIndex::buildMenus(QMainWindow& window, const CommandRunner& run)
{
    QMenu* parents[3] = {};
    for (std::size_t i = 0; i < std::size(MenuTree); ++i) {
        const MenuRow& row = MenuTree[i];
        const QString name = QString::fromLatin1(row.name);
        QAction* action = nullptr;
        if (row.depth == 0 || hasChildren(i)) {
            // Context menus belong to the window but never show in its menu bar.
            auto* menu = new QMenu(QString::fromLatin1(row.caption), &window);
            menu->setObjectName(name);
            if (row.depth == 0 && !(row.flags & Popup))
                window.menuBar()->addMenu(menu);
            else if (row.depth > 0)
                parents[row.depth - 1]->addMenu(menu);
            parents[row.depth] = menu;
            menus_.insert(name, menu);
            action = menu->menuAction();
        } else if (!row.caption) {
            action = parents[row.depth - 1]->addSeparator();
        } else {
            action = parents[row.depth - 1]->addAction(QString::fromLatin1(row.caption));
            action->setData(row.runs ? QString::fromLatin1(row.runs) : name);
            QObject::connect(action, &QAction::triggered, &window, [run, action] { run(commandOf(*action)); });
            if (row.flags & DefaultItem)
                parents[row.depth - 1]->setDefaultAction(action);
        }
        action->setObjectName(name);
        action->setEnabled(!(row.flags & DisabledAtStart));
        action->setVisible(!(row.flags & NeverVisible));
        Q_ASSERT(!actions_.contains(name));
        actions_.insert(name, action);
    }
}

void CommandIndex::buildToolbar(QToolBar& toolbar, const std::function<void(const QString& key)>& clicked)
{
    for (QAction* entry : std::as_const(toolbar_)) {
        actions_.remove(entry->objectName());
        toolbar.removeAction(entry);
        delete entry;
    }
    toolbar_.clear();
    for (const ToolbarRow& row : Toolbar) {
        const QString key = QString::fromLatin1(row.key);
        QAction* entry = nullptr;
        if (!row.tip) {
            entry = toolbar.addSeparator();
        } else {
            const QString tip = QString::fromLatin1(row.tip);
            entry = toolbar.addAction(QIcon(QStringLiteral(":/icons/%1.png").arg(key)), tip);
            entry->setToolTip(tip);
            entry->setWhatsThis(tip);
            QObject::connect(entry, &QAction::triggered, &toolbar, [clicked, key] { clicked(key); });
        }
        entry->setObjectName(key);
        toolbar_.append(entry);
        actions_.insert(key, entry);
    }
    action(QStringLiteral("Stop"))->setEnabled(false);
}

QString CommandIndex::commandOf(const QAction& item)
{
    return item.data().toString();
}

QString CommandIndex::toolbarCommand(const QString& key)
{
    for (const ToolbarRow& row : Toolbar)
        if (row.runs && key == QLatin1String(row.key))
            return QString::fromLatin1(row.runs);
    return {};
}

const QStringList& CommandIndex::onlineCommands()
{
    static const QStringList names{
        QStringLiteral("mnuNewHeaders"),          QStringLiteral("mnuRetrieveArticles"),
        QStringLiteral("GlobalBatch"),            QStringLiteral("mnuNewList"),
        QStringLiteral("mnuRefreshList"),         QStringLiteral("mnuCatchUpAll"),
        QStringLiteral("mnuRetrieveSelArticles"), QStringLiteral("mnuReadAll"),
        QStringLiteral("mnuReadArticle"),         QStringLiteral("mnuSelHdrRetrieve"),
        QStringLiteral("mnuPopRetrieveArticles"), QStringLiteral("mnuPopRetrieveSelArticles"),
        QStringLiteral("mnuPopCatchUpAll"),       QStringLiteral("mnuPopReadAll"),
        QStringLiteral("mnuPopReadArticle"),      QStringLiteral("NewList"),
        QStringLiteral("RefreshList"),            QStringLiteral("Retrieve"),
        QStringLiteral("DLHeaders")};
    return names;
}

const QStringList& CommandIndex::articlesTabCommands()
{
    static const QStringList names{QStringLiteral("FilterMenu"),   QStringLiteral("SubmitFilter"),
                                   QStringLiteral("ClearFilter"),  QStringLiteral("PurgeFlags"),
                                   QStringLiteral("PurgeArticles"), QStringLiteral("Sep2")};
    return names;
}

const QStringList& CommandIndex::newsgroupsTabCommands()
{
    static const QStringList names{QStringLiteral("NewsGroupsMenu"), QStringLiteral("NewList"),
                                   QStringLiteral("RefreshList"), QStringLiteral("PurgeList"),
                                   QStringLiteral("Sep3")};
    return names;
}

void popUpOnRightClick(QWidget& widget, QMenu& menu)
{
    // A scroll area reports the place of a right click in its viewport.
    auto* scrolled = qobject_cast<QAbstractScrollArea*>(&widget);
    QWidget* placedIn = scrolled ? scrolled->viewport() : &widget;
    widget.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&widget, &QWidget::customContextMenuRequested, &menu,
                     [placedIn, &menu](const QPoint& at) { menu.popup(placedIn->mapToGlobal(at)); });
}

}  // namespace tolvane
