#include "gui/support/MainFormFixture.h"

#include "db/Sql.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenu>

namespace tolvane::testing {

namespace {

QtMessageHandler previousHandler = nullptr;

void dropOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("This plugin does not support")))
        return;
    previousHandler(type, context, message);
}

}  // namespace

void quietOffscreenNotes()
{
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(dropOffscreenNotes);
}

QMenu* rightClick(QWidget& widget)
{
    auto* scrolled = qobject_cast<QAbstractScrollArea*>(&widget);
    QWidget* receiver = scrolled ? scrolled->viewport() : &widget;
    const QPoint at(4, 4);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, receiver->mapToGlobal(at));
    QApplication::sendEvent(receiver, &click);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

MainFormFixture::MainFormFixture() : form(*program)
{
    program.storeSetting(QStringLiteral("DataFileLoc"), program.home.path() + QStringLiteral("/data/Tolvane/Data"));
    program->startup.InitMainForm(form);
}

MainFormFixture::MainFormFixture(const std::vector<Group>& groups) : MainFormFixture()
{
    addGroups(groups);
}

void MainFormFixture::addGroups(const std::vector<Group>& groups)
{
    QSqlDatabase& db = program->databases.GroupsDb();
    sql::beginTransaction(db);
    QSqlQuery insert = sql::prepare(db, QStringLiteral("INSERT INTO NewsGroups (NewsGroup, DateAdded, Subscribed, "
                                                       "FirstArticle, LastArticle, LastRetrieved) "
                                                       "VALUES (?, ?, ?, 1, 100, 1)"));
    const QString now = sql::dateTime(QDateTime::currentDateTime());
    for (const auto& [name, subscribed] : groups)
        sql::exec(insert, {name, now, subscribed});
    sql::commit(db);
}

QStringList MainFormFixture::storedGroups(bool subscribed)
{
    QSqlQuery query = sql::exec(program->databases.GroupsDb(),
                                QStringLiteral("SELECT NewsGroup FROM NewsGroups WHERE Subscribed = ? ORDER BY NewsGroup"),
                                {subscribed});
    QStringList names;
    while (query.next())
        names.append(query.value(0).toString());
    return names;
}

int MainFormFixture::articleCount()
{
    return sql::scalar(program->databases.ArticlesDb(), QStringLiteral("SELECT COUNT(*) FROM Articles")).toInt();
}

void MainFormFixture::addArticles(int count)
{
    for (int i = 0; i < count; ++i)
        sql::exec(program->databases.ArticlesDb(),
                  QStringLiteral("INSERT INTO Articles (NewsGroup, Subject, Download) VALUES ('alt.test', ?, 'N')"),
                  {QStringLiteral("Picture %1 of many").arg(articleCount() + 1)});
}

}  // namespace tolvane::testing
