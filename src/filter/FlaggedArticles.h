#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <vector>

namespace tolvane {

// The list of articles flagged for download, one line each:
// subject, a tab, then "[" group " - " size " Bytes]".
class FlaggedArticles : public QAbstractListModel {
    Q_OBJECT
public:
    struct Article {
        QString subject;
        QString newsGroup;
        qint64 byteSize = 0;
    };
    enum Roles { SubjectRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    static QString line(const Article& article);
    // The subject of a list line: the text before its first tab (subjects hold none).
    static QString subjectOf(const QString& line);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int count() const { return static_cast<int>(articles_.size()); }
    const Article& article(int row) const { return articles_[static_cast<std::size_t>(row)]; }
    QString line(int row) const { return line(article(row)); }

    void setArticles(std::vector<Article> articles);
    void clear() { setArticles({}); }
    // Removes the lines of `rows`, given in ascending order, each once.
    void removeLines(const QList<int>& rows);

private:
    std::vector<Article> articles_;
};

}  // namespace tolvane
