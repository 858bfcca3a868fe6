/*
 * Turns flagged rows into NNTP commands and divides them among connections. postsOf joins
 * neighbouring rows into posts, and spread then cuts the list of posts into one run for each
 * connection, keeping the order and never splitting a post.
 */
#include "bench/PostCommands.h"

#include "base/PostSubject.h"

namespace tolvane::bench {

namespace {

QByteArray asked(const ArticleStore::FlaggedRow& row)
{
    return row.articleNumber > 0 ? QByteArray::number(row.articleNumber) : row.messageId;
}

}  // namespace

QList<PostCommands> postsOf(const QList<ArticleStore::FlaggedRow>& rows)
{
    QList<PostCommands> posts;
    const auto subjectOf = [&](qsizetype row) { return QStringView(rows[row].subject); };
    for (qsizetype i = 0; i < rows.size();) {
        // Only rows of the same newsgroup may join the post that starts at row i.
        const PostSpan span =
            postAt(i, rows.size(), subjectOf, [&](qsizetype row) { return rows[row].newsGroup == rows[i].newsGroup; });
        PostCommands post{rows[i].articleNumber > 0 ? rows[i].newsGroup : QString(), {"HEAD " + asked(rows[i])}};
        for (const ArticleStore::FlaggedRow& row : rows.sliced(i, span.rows))
            post.commands.append("BODY " + asked(row));
        i += span.rows;
        posts.append(post);
    }
    return posts;
}

QList<QList<QByteArray>> spread(const QList<PostCommands>& posts, int connections)
{
    QList<QList<QByteArray>> shares;
    // With fewer posts than connections each run still gets a post; with no posts the loop, and
    // its division, never runs.
    const qsizetype runs = std::min<qsizetype>(connections, posts.size());
    for (qsizetype run = 0, at = 0; run < runs; ++run) {
        QList<QByteArray> share;
        QString group;
        // Ten posts over three runs end at 3, 6 and 10.
        for (const qsizetype end = posts.size() * (run + 1) / runs; at < end; ++at) {
            if (!posts[at].group.isEmpty() && posts[at].group != group) {
                group = posts[at].group;
                share.append("GROUP " + group.toUtf8());
            }
            share.append(posts[at].commands);
        }
        shares.append(share);
    }
    return shares;
}

}  // namespace tolvane::bench
