#pragma once

#include "db/Databases.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class QSqlQueryModel;

namespace tolvane {

class BatchWriter;

// The statements on the NewsGroups table. Writes, and the short reads made
// between them, go through the writing handle; the lists that views read
// lazily go through the view connection, so that an unfinished read there
// never makes a write of the handle fail.
class GroupStore {
public:
    // A row as stored; an empty number reads as 0.
    struct Row {
        QString name;
        QString dateAdded;  // local ISO-8601 text
        bool subscribed = false;
        qint64 firstArticle = 0;
        qint64 lastArticle = 0;
        qint64 lastRetrieved = 0;
    };

    explicit GroupStore(Databases& databases) : databases_(databases) {}

    void setSubscribed(const QString& name, bool subscribed);
    void setAllSubscribed(bool subscribed);
    void remove(const QString& name);
    // A group added by hand: no article numbers are known yet. A name already
    // listed, in any letter case, fails as a duplicate key.
    void add(const QString& name, bool subscribed, const QDateTime& added);
    // The range the server reported for the group.
    void setArticleRange(const QString& name, qint64 first, qint64 last);
    void setLastRetrieved(const QString& name, qint64 number);

    // Maintenance purges. The groups whose names match `mask` (* any run of
    // characters, ? any one, letter case ignored; anything else stands for itself).
    // Each gives the number of groups it removed.
    qint64 removeMatching(const QString& mask);
    qint64 removeAll();

    std::optional<Row> find(const QString& name);
    qint64 count();
    // In name order: the groups header retrieval and catch-up work through.
    QList<Row> subscribedGroups();
    // The row of `name` in its grid (subscribed or not): the number of names
    // before it, counted through the grids' view connection, so that it
    // matches what the grids read there.
    int position(bool subscribed, const QString& name);

    // Binds `model` to the subscribed or the unsubscribed groups, in name
    // order, with every column in table order, read through `reader`'s view connection.
    void showList(QSqlQueryModel& model, bool subscribed, Databases::Reader reader = Databases::Reader::Grids);

    // Prepares `writer` to store the groups of a server's list. Each row adds:
    // name, first article, last article, date added (local ISO-8601 text),
    // last retrieved (the first article: the next retrieval starts there).
    // A group already listed keeps its row.
    void prepareListWriter(BatchWriter& writer);

private:
    Databases& databases_;
};

}  // namespace tolvane
