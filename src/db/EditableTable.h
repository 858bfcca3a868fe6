#pragma once

#include "base/Failure.h"
#include "db/Databases.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

namespace tolvane {

// One of the three tables as an editable model for a grid: every field, in
// table order, one row per stored row.
//
// It reads through the file's editor connection a page of rows at a time, in
// row-id order, each page one short statement: no read stays open, so neither
// the program's writes nor the engine's checkpoints wait for the grid, and a
// write of the grid never meets an outdated snapshot. Each change is written
// at once, in one statement: a field of a stored row as soon as it is entered,
// a new row when the user leaves it. A value is checked against its field
// first (a number, a date, a flag, a text size), so that what is stored is
// what the rest of the program reads. A stored row is found again by its row
// id and its unique field, so a row that the program changed or removed
// meanwhile is never overwritten: the change is refused and the row read anew.
class EditableTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Kind { Text, DateTime, YesNo, Number };
    struct Field {
        const char* name;
        Kind kind;
        int size;  // of a text field
        bool required;
    };
    static constexpr int PageRows = 256;

    EditableTable(Databases& databases, Databases::File file, QObject* parent = nullptr);

    Databases::File file() const { return file_; }
    QString tableName() const { return Databases::tableName(file_); }
    // The column of a field, -1 for none.
    int column(const QString& field) const;

    // Reads the first page anew. Throws a Failure.
    void load();
    // Every row of the table, counted now. Throws a Failure.
    qint64 countRows();

    // An empty row at the end for the user to fill; it is stored when the
    // user leaves it (submit()). Gives its row.
    int appendRow();
    bool isNewRow(int row) const { return newRow_ && row == rows_.size(); }
    // Deletes the stored rows given, and drops the new row when it is among
    // them, in one transaction: all or none. False after a refusal.
    bool deleteRows(QList<int> rows);

    // The change refused since the last call, if any: a failure with the
    // guard's number and a description the user can read.
    std::optional<Failure> takeRefusal();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A stored row's field is written here, a new row's kept until submit().
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;
    // The view's call when the user leaves a row: stores the new row. A new
    // row that is refused stays, so that the user can mend it.
    bool submit() override;
    // Escape: the new row is dropped.
    void revert() override;

signals:
    // A change was refused (takeRefusal()). Emitted while the grid still
    // handles the edit: connect it queued.
    void refused();

private:
    struct Row {
        qint64 rowid;
        QList<QVariant> values;
    };

    const Field& field(int column) const { return fields_[column]; }
    QString columnList() const;
    QVariant uniqueValue(const Row& row) const { return row.values[uniqueColumn_]; }
    void readPage();
    // The stored row read anew: gone rows leave the grid. Gives whether it is still there.
    bool reread(int row);
    bool insertNewRow();
    void rereadLater(qint64 rowid);
    void refuse(const Failure& failure);
    // The engine's failure told in the user's terms, with what became of the change.
    Failure describe(const Failure& failure, const QVariant& uniqueValue, const QString& outcome) const;

    Databases& databases_;
    const Databases::File file_;
    const QList<Field>& fields_;
    const int uniqueColumn_;
    QList<Row> rows_;
    std::optional<QList<QVariant>> newRow_;  // shown after the stored rows
    qint64 lastRead_ = 0;                    // the highest row id read by pages
    bool atEnd_ = false;
    bool dropping_ = false;  // the new row is being dropped
    QSet<qint64> added_;  // stored from this grid beyond lastRead_: a later page passes them over
    std::optional<Failure> refusal_;
};

}  // namespace tolvane
