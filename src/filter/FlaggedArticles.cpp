/*
 * Keeps the flagged articles as a flat table stored in the order shown, so a view row is directly
 * an index into articles_. Sorting therefore moves the articles themselves: sortedRows() works out
 * the order, putInOrder() carries it out and reports where each row went, and sort() uses that
 * report to keep persistent indexes on their articles. sortColumn_ and sortOrder_ outlive the
 * list, which is how setArticles() brings new articles into the chosen order.
 */
#include "filter/FlaggedArticles.h"

#include "base/PostSubject.h"

#include <QLocale>

#include <algorithm>
#include <numeric>

namespace tolvane {

namespace {

// Parts sort by the post's count, then by the part: a subject naming none comes first.
std::pair<qint64, qint64> partKey(const QString& subject)
{
    const std::optional<PartNumber> number = partNumberOf(subject);
    // Part 3 of 12 gives (12, 3) and so comes before part 1 of 20, which gives (20, 1).
    return number ? std::pair(number->total, number->part) : std::pair<qint64, qint64>(0, 0);
}

int compareText(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

template <class T>
int compareValues(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

QString FlaggedArticles::line(const Article& article)
{
    return article.subject + QStringLiteral("\t[") + article.newsGroup + QStringLiteral(" - ")
           + QString::number(article.byteSize) + QStringLiteral(" Bytes]");
}

QString FlaggedArticles::subjectOf(const QString& line)
{
    // Without a tab indexOf() gives -1, and left() takes a negative length as the whole string.
    return line.left(line.indexOf(u'\t'));  // no tab: the whole line
}

QString FlaggedArticles::partsOf(const QString& subject)
{
    const std::optional<PartNumber> number = partNumberOf(subject);
    return number ? QStringLiteral("%1/%2").arg(number->part).arg(number->total) : QString();
}

int FlaggedArticles::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : count();
}

int FlaggedArticles::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FlaggedArticles::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Article& shown = article(index.row());
    if (role == SubjectRole)
        return shown.subject;
    if (role == Qt::TextAlignmentRole && (index.column() == PartsColumn || index.column() == SizeColumn))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() == SizeColumn)
        return QStringLiteral("%1 bytes").arg(QLocale().toString(shown.byteSize));
    if (role != Qt::DisplayRole)
        return {};
    // Made when shown: a long list keeps only its parts.
    switch (index.column()) {
    case SubjectColumn:
        return shown.subject;
    case PartsColumn:
        return partsOf(shown.subject);
    case SizeColumn:
        // The traditional format divides by 1024 yet writes kB: 1536 bytes show as 1.5 kB in an
        // English locale.
        return QLocale().formattedDataSize(shown.byteSize, 1, QLocale::DataSizeTraditionalFormat);
    case DateColumn:
        return shown.retrieved.isValid() ? QLocale().toString(shown.retrieved, QLocale::ShortFormat) : QString();
    case GroupColumn:
        return shown.newsGroup;
    default:
        return {};
    }
}

QVariant FlaggedArticles::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const Captions[ColumnCount] = {"Subject", "Parts", "Size", "Date", "Group"};
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(Captions[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void FlaggedArticles::sort(int column, Qt::SortOrder order)
{
    // -1 passes as "no sort column": the rows stay where they are now, and later lists keep the
    // order given.
    if (column < -1 || column >= ColumnCount)
        return;
    sortColumn_ = column;
    sortOrder_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> to = putInOrder();
    // The articles have moved, but persistent indexes still carry their old rows until
    // changePersistentIndexList(), so each row() is a valid place in `to`.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(this->index(to[static_cast<std::size_t>(index.row())], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<int> FlaggedArticles::sortedRows() const
{
    std::vector<int> rows(articles_.size());
    std::iota(rows.begin(), rows.end(), 0);
    if (sortColumn_ < 0)
        return rows;
    // Read from the subjects once, since sorting compares a row many times; parts[x] belongs to
    // the article at row x.
    std::vector<std::pair<qint64, qint64>> parts;
    if (sortColumn_ == PartsColumn)
        for (const Article& a : articles_)
            parts.push_back(partKey(a.subject));
    const auto compare = [&](int x, int y) {
        const Article& a = article(x);
        const Article& b = article(y);
        switch (sortColumn_) {
        case PartsColumn:
            return compareValues(parts[static_cast<std::size_t>(x)], parts[static_cast<std::size_t>(y)]);
        case SizeColumn:
            return compareValues(a.byteSize, b.byteSize);
        case DateColumn:
            return compareValues(a.retrieved, b.retrieved);
        case GroupColumn:
            return compareText(a.newsGroup, b.newsGroup);
        // The subject column lands here: the rows count as equal and the subject comparison below
        // decides.
        default:
            return 0;
        }
    };
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    std::sort(rows.begin(), rows.end(), [&](int x, int y) {
        int c = compare(x, y);
        if (c == 0)
            c = compareText(article(x).subject, article(y).subject);
        // Strict both ways, as std::sort requires; descending also reverses the subjects among
        // equal rows.
        return descending ? c > 0 : c < 0;
    });
    return rows;
}

std::vector<int> FlaggedArticles::putInOrder()
{
    // `to` is the inverse of `from`: {2, 0, 1} gives {1, 2, 0}. The order must be complete before
    // the first article is moved out, because the comparison reads articles_.
    const std::vector<int> from = sortedRows();
    std::vector<int> to(from.size());
    std::vector<Article> sorted;
    sorted.reserve(articles_.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        to[static_cast<std::size_t>(from[i])] = static_cast<int>(i);
        sorted.push_back(std::move(articles_[static_cast<std::size_t>(from[i])]));
    }
    articles_ = std::move(sorted);
    return to;
}

void FlaggedArticles::setArticles(std::vector<Article> articles)
{
    beginResetModel();
    articles_ = std::move(articles);
    // The reset invalidates persistent indexes, so the returned places are not needed.
    putInOrder();
    endResetModel();
}

void FlaggedArticles::removeLines(const QList<int>& rows)
{
    // From the end, a run of neighbouring lines at a time, so that each
    // removal leaves the rows before it where they are.
    qsizetype i = rows.size();
    // Rows {2, 3, 4, 7} go as 7 alone, then 2 to 4 together. A row given twice would take a second
    // article with it.
    while (i > 0) {
        const int last = rows[i - 1];
        int first = last;
        --i;
        while (i > 0 && rows[i - 1] == first - 1) {
            first = rows[--i];
        }
        // A run reaching outside the list is skipped whole, even its rows that exist.
        if (first < 0 || last >= count())
            continue;
        beginRemoveRows({}, first, last);
        articles_.erase(articles_.begin() + first, articles_.begin() + last + 1);
        endRemoveRows();
    }
}

}  // namespace tolvane
