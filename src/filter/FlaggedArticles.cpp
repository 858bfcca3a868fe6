#include "filter/FlaggedArticles.h"

namespace tolvane {

QString FlaggedArticles::line(const Article& article)
{
    return article.subject + QStringLiteral("\t[") + article.newsGroup + QStringLiteral(" - ")
           + QString::number(article.byteSize) + QStringLiteral(" Bytes]");
}

QString FlaggedArticles::subjectOf(const QString& line)
{
    return line.left(line.indexOf(u'\t'));  // no tab: the whole line
}

int FlaggedArticles::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant FlaggedArticles::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole)
        return line(index.row());  // made when shown: a long list keeps only its parts
    if (role == SubjectRole)
        return article(index.row()).subject;
    return {};
}

void FlaggedArticles::setArticles(std::vector<Article> articles)
{
    beginResetModel();
    articles_ = std::move(articles);
    endResetModel();
}

void FlaggedArticles::removeLines(const QList<int>& rows)
{
    // From the end, a run of neighbouring lines at a time, so that each
    // removal leaves the rows before it where they are.
    qsizetype i = rows.size();
    while (i > 0) {
        const int last = rows[i - 1];
        int first = last;
        --i;
        while (i > 0 && rows[i - 1] == first - 1) {
            first = rows[--i];
        }
        if (first < 0 || last >= count())
            continue;
        beginRemoveRows({}, first, last);
        articles_.erase(articles_.begin() + first, articles_.begin() + last + 1);
        endRemoveRows();
    }
}

}  // namespace tolvane
