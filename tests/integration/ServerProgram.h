#pragma once

#include "db/Sql.h"
#include "support/TestProgram.h"

#include <QRect>
#include <QString>
#include <initializer_list>
#include <utility>

namespace tolvane::testing {

// Starts the fresh program `t` on the news server at 127.0.0.1:`port`: its
// data and binary folders in its program folder, `settings` stored besides,
// then loaded, and its databases made.
inline void startOnServer(TestProgram& t, quint16 port,
                          std::initializer_list<std::pair<const char*, QString>> settings = {})
{
    t.storeSetting("DataFileLoc", t->paths.programFolder + "/Data");
    t.storeSetting("BinaryFileLoc", t->paths.programFolder + "/Binaries");
    t.storeSetting("LastHost", "127.0.0.1");
    t.storeSetting("NNTPPort", QString::number(port));
    for (const auto& [key, value] : settings)
        t.storeSetting(key, value);
    t->settings.loadSettings(t->errors, t->options, [](const QRect&) {});
    t->databases.CreateNewDatabase(t->errors);
    t->databases.open(t->errors, "test");
}

// The group as a subscribed one whose headers were never retrieved.
inline void subscribe(TestProgram& t, const QString& group)
{
    sql::exec(t->databases.GroupsDb(),
              "INSERT INTO NewsGroups (NewsGroup, Subscribed, FirstArticle, LastArticle, LastRetrieved) "
              "VALUES (?, 1, 0, 0, 0)",
              {group});
}

}  // namespace tolvane::testing
