#pragma once

#include "db/ArticleStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tolvane::bench {

// The commands the program sends for one post: HEAD of its first part and
// BODY of every part, each by its number in the group, or by its message-id
// for a row without one (then the post needs no group).
struct PostCommands {
    QString group;  // empty: asked for by message-id
    QList<QByteArray> commands;
};

// The flagged rows as posts, by the rule the body retrieval plans them by.
QList<PostCommands> postsOf(const QList<ArticleStore::FlaggedRow>& rows);

// The posts spread over the connections in runs of nearly equal length, each
// run's commands led by GROUP wherever its group changes.
QList<QList<QByteArray>> spread(const QList<PostCommands>& posts, int connections);

}  // namespace tolvane::bench
