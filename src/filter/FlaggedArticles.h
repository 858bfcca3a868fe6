#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <vector>

namespace tolvane {

// The list of articles flagged for download, one row each, in the columns
// subject, parts, size, date retrieved and group. It sorts by any column; a
// new list keeps the order last chosen. Rows are the model's own, in the order
// shown, so the commands on selected lines need no mapping.
class FlaggedArticles : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Article {
        QString subject;
        QString newsGroup;
        qint64 byteSize = 0;
        QDateTime retrieved;
    };
    enum Column { SubjectColumn, PartsColumn, SizeColumn, DateColumn, GroupColumn, ColumnCount };
    enum Roles { SubjectRole = Qt::UserRole + 1 };

    using QAbstractTableModel::QAbstractTableModel;

    // The article as one line of text: subject, a tab, then "[" group " - " size " Bytes]".
    static QString line(const Article& article);
    // The subject of a list line: the text before its first tab (subjects hold none).
    static QString subjectOf(const QString& line);
    // The part a subject names, as "k/m"; empty when it names none.
    static QString partsOf(const QString& subject);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Sizes and dates sort by their values, parts by the count then the part;
    // rows alike in the column keep the order of their subjects.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int count() const { return static_cast<int>(articles_.size()); }
    const Article& article(int row) const { return articles_[static_cast<std::size_t>(row)]; }
    QString line(int row) const { return line(article(row)); }

    // Taken in the order last sorted by; until a sort, in the order given.
    void setArticles(std::vector<Article> articles);
    void clear() { setArticles({}); }
    // Removes the lines of `rows`, given in ascending order, each once.
    void removeLines(const QList<int>& rows);

private:
    // The rows in the order of the sort column, by their present places.
    std::vector<int> sortedRows() const;
    // Puts the rows in that order; gives the new place of each old row.
    std::vector<int> putInOrder();

    std::vector<Article> articles_;
    int sortColumn_ = -1;  // none: as given
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace tolvane
