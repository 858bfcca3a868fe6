/*
 * Shows one of the three database tables as an editable grid model, reading it page by page and
 * writing each change back through the file's editor connection. Typed text is parsed and checked
 * against its field first; a change to a stored row is written at once, while a new row gathers
 * its values in memory until submit() inserts it. Stored rows are found again by rowid together
 * with their unique field, so a row that changed meanwhile is not overwritten. Refused input and
 * failed writes are kept as one pending refusal and announced by a signal. load() must run before
 * the model has rows.
 */
#include "db/EditableTable.h"

#include "db/Sql.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

using Kind = EditableTable::Kind;
using Field = EditableTable::Field;

// The fields of the three tables, as they are created, and each table's unique field.
const QList<Field> Fields[3] = {
    {{"NewsGroup", Kind::Text, 255, true},
     {"DateAdded", Kind::DateTime, 0, false},
     {"Subscribed", Kind::YesNo, 0, false},
     {"FirstArticle", Kind::Number, 0, false},
     {"LastArticle", Kind::Number, 0, false},
     {"LastRetrieved", Kind::Number, 0, false}},
    {{"NewsGroup", Kind::Text, 255, false},
     {"DateRetrieved", Kind::DateTime, 0, false},
     {"Subject", Kind::Text, 255, false},
     {"PostedGroups", Kind::Text, 255, false},
     {"PostedBy", Kind::Text, 100, false},
     {"ArticleNumber", Kind::Number, 0, false},
     {"Download", Kind::Text, 1, false},
     {"Lines", Kind::Text, 10, false},
     {"AllParts", Kind::YesNo, 0, false},
     {"FileName", Kind::Text, 255, false},
     {"ByteSize", Kind::Number, 0, false}},
    {{"FileName", Kind::Text, 255, true}, {"FileSize", Kind::Number, 0, false}},
};
// In the order of Databases::File, and matching the unique indexes of the created tables. Subject
// is unique but not required, so it can be null; the statements that compare it allow for that.
const char* const UniqueFields[3] = {"NewsGroup", "Subject", "FileName"};

// Also the first format tried on typed text, so an entry that is opened and left unchanged is read
// back alike under any locale.
const QString EditedDateTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString StoredRowNotSaved = QStringLiteral("  The change was not saved.");
const QString NewRowNotStored =
    QStringLiteral("  The new entry stays unsaved until it is mended; Esc drops it.");

QDateTime storedDateTime(const QVariant& stored)
{
    return QDateTime::fromString(stored.toString(), Qt::ISODate);
}

// What the grid shows of a stored value, and what an editor starts from.
QVariant shown(const Field& field, const QVariant& stored, int role)
{
    // A null still gives the edit role a string, so the editor opens as an empty text field
    // instead of having no type to go by.
    if (stored.isNull())
        return role == Qt::EditRole ? QVariant(QString()) : QVariant();
    switch (field.kind) {
    case Kind::YesNo:
        return stored.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::DateTime: {
        // Text that is not a date is shown as it is stored, so the user can see and mend it.
        const QDateTime when = storedDateTime(stored);
        if (!when.isValid())
            return stored.toString();
        // The display follows the user's locale, whose short form may omit seconds; the edit text
        // keeps them, so that editing does not drop them.
        return role == Qt::EditRole ? when.toString(EditedDateTime) : QLocale().toString(when, QLocale::ShortFormat);
    }
    case Kind::Number:
    case Kind::Text:
        break;
    }
    return stored.toString();
}

// An empty `problem` means the entry is accepted. A null value without a problem is a valid
// result: it clears the field.
struct Parsed {
    QVariant value;  // to store; null for an empty entry
    QString problem;
};

QDateTime typedDateTime(const QString& text)
{
    // The fixed formats come before the locale's, so their meaning does not depend on the system's
    // settings. "2024-05-03 14:30" fails the first for want of seconds and matches the second;
    // "2024-05-03" matches the third and means midnight.
    for (const QString& format : {EditedDateTime, QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime when = QDateTime::fromString(text, format);
        if (when.isValid())
            return when;
    }
    QDateTime when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        when = QLocale().toDateTime(text, QLocale::ShortFormat);
    if (!when.isValid())
        when = QLocale().toDateTime(text, QLocale::LongFormat);
    return when;
}

// The value that what the user typed stands for, checked against its field.
// A new row may pass through a required field still empty: it is checked when stored.
Parsed parse(const Field& field, const QString& typed, bool newRow)
{
    const QString name = QString::fromLatin1(field.name);
    const QString text = typed.trimmed();
    // Blank input, spaces included, becomes null and not an empty string. insertNewRow() relies on
    // this: it tests required fields with isNull().
    if (text.isEmpty()) {
        if (field.required && !newRow)
            return {{}, QStringLiteral("%1 cannot be empty.").arg(name)};
        return {};
    }
    switch (field.kind) {
    case Kind::Text:
        // The length is checked here because SQLite does not enforce the size in VARCHAR(255). It
        // is checked before the rules of single fields, so "yes" typed for Download is refused for
        // its length and "x" for its letter.
        if (text.size() > field.size)
            return {{}, QStringLiteral("%1 holds at most %2 characters.").arg(name).arg(field.size)};
        if (name == QLatin1String("Download")) {
            const QString flag = text.toUpper();
            if (flag != QLatin1String("Y") && flag != QLatin1String("N") && flag != QLatin1String("T"))
                return {{}, QStringLiteral("Download is Y (flagged for download), N (not flagged) or T, or empty.")};
            return {flag, {}};
        }
        // The count is kept as text, so leading zeros survive: "007" stays "007". A sign or a
        // decimal point is refused.
        if (name == QLatin1String("Lines")
            && !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
            return {{}, QStringLiteral("Lines is the article's count of lines, in digits.")};
        return {text, {}};
    case Kind::Number: {
        bool isNumber = false;
        // The conversion also fails on a number outside 64 bits, which is then refused with the
        // same message as text.
        const qint64 number = text.toLongLong(&isNumber);
        if (!isNumber)
            return {{}, QStringLiteral("%1 is a whole number.").arg(name)};
        return {number, {}};
    }
    case Kind::YesNo: {
        const QString flag = text.toLower();
        if (flag == QLatin1String("true") || flag == QLatin1String("yes") || flag == QLatin1String("1")
            || flag == QLatin1String("-1"))
            return {qint64(1), {}};
        if (flag == QLatin1String("false") || flag == QLatin1String("no") || flag == QLatin1String("0"))
            return {qint64(0), {}};
        return {{}, QStringLiteral("%1 is True or False.").arg(name)};
    }
    case Kind::DateTime: {
        const QDateTime when = typedDateTime(text);
        if (!when.isValid())
            return {{}, QStringLiteral("%1 is a date and time, such as %2.")
                            .arg(name, QDateTime::currentDateTime().toString(EditedDateTime))};
        return {sql::dateTime(when), {}};
    }
    }
    return {text, {}};
}

// Compares what an editor would show, so a value stored in another form counts as unchanged: a
// stored -1 and a typed "yes", parsed to 1, both read "True", and nothing is written. Null is
// compared apart, because it and an empty string look the same.
bool sameValue(const Field& field, const QVariant& stored, const QVariant& typed)
{
    return stored.isNull() == typed.isNull()
           && shown(field, stored, Qt::EditRole).toString() == shown(field, typed, Qt::EditRole).toString();
}

}  // namespace

// column() searches fields_, so fields_ has to be initialised before uniqueColumn_. The order of
// declaration in the class decides that, not the order of this list.
EditableTable::EditableTable(Databases& databases, Databases::File file, QObject* parent)
    : QAbstractTableModel(parent),
      databases_(databases),
      file_(file),
      fields_(Fields[file]),
      uniqueColumn_(column(QString::fromLatin1(UniqueFields[file])))
{
}

int EditableTable::column(const QString& name) const
{
    for (int c = 0; c < fields_.size(); ++c)
        if (name == QLatin1String(fields_[c].name))
            return c;
    return -1;
}

// Field and table names are the fixed ones above, never text from outside;
// every value is bound.
QString EditableTable::columnList() const
{
    // The order of fields_ is the order of the selected columns. With rowid in front, field c is
    // read from result column c + 1 in readPage() and reread().
    QStringList names;
    for (const Field& f : fields_)
        names << QString::fromLatin1(f.name);
    return names.join(QStringLiteral(", "));
}

// Starts over from the first page and discards an unsaved new row. A failed read is thrown to the
// caller, whereas fetchMore() turns it into a refusal.
void EditableTable::load()
{
    beginResetModel();
    rows_.clear();
    newRow_.reset();
    added_.clear();
    // Each page asks for rowids above this one; the lowest value lets negative rowids in too.
    lastRead_ = std::numeric_limits<qint64>::min();
    atEnd_ = false;
    endResetModel();
    // Runs after the reset has ended, because readPage() announces its own row insertion and the
    // two notifications must not be nested.
    readPage();
}

// Counts the rows in the file, which can be more than the pages read so far; rowCount() counts
// only what the model holds.
qint64 EditableTable::countRows()
{
    return sql::scalar(databases_.editor(file_), QStringLiteral("SELECT COUNT(*) FROM ") + tableName()).toLongLong();
}

// Continues after the last rowid read instead of skipping a number of rows, so rows deleted or
// added earlier in the table do not shift the next page.
void EditableTable::readPage()
{
    // Read to its end, so that the statement is done and holds no snapshot.
    QSqlQuery query = sql::exec(databases_.editor(file_),
                                QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ? ORDER BY rowid LIMIT ?")
                                    .arg(columnList(), tableName()),
                                {lastRead_, PageRows});
    QList<Row> page;
    int read = 0;
    while (query.next()) {
        ++read;
        Row row{query.value(0).toLongLong(), {}};
        // Moved on before the skip below. Otherwise a page ending in a skipped row would read that
        // row again, and with its rowid gone from added_ it would appear twice.
        lastRead_ = row.rowid;
        if (added_.remove(row.rowid))
            continue;  // shown already where it was typed
        for (int c = 0; c < fields_.size(); ++c)
            row.values.append(query.value(c + 1));
        page.append(std::move(row));
    }
    // `read` counts the skipped rows too, so a page thinned by them is not taken for the last. A
    // table of exactly PageRows rows needs one more, empty read before the end is known.
    atEnd_ = read < PageRows;
    if (page.isEmpty())
        return;
    // Before the new row, when there is one: it stays last.
    beginInsertRows(QModelIndex(), rows_.size(), rows_.size() + page.size() - 1);
    rows_.append(page);
    endInsertRows();
}

// Brings one row up to date with the file. Returns false when the row is gone and has been removed
// from the model, so the index no longer stands for it. Throws when the read fails.
bool EditableTable::reread(int row)
{
    QSqlQuery query =
        sql::exec(databases_.editor(file_),
                  QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid = ?").arg(columnList(), tableName()),
                  {rows_[row].rowid});
    if (!query.next()) {
        beginRemoveRows(QModelIndex(), row, row);
        rows_.removeAt(row);
        endRemoveRows();
        return false;
    }
    for (int c = 0; c < fields_.size(); ++c)
        rows_[row].values[c] = query.value(c + 1);
    emit dataChanged(index(row, 0), index(row, fields_.size() - 1));
    return true;
}

// Once the grid has ended the edit at hand: a row gone meanwhile then leaves the grid.
void EditableTable::rereadLater(qint64 rowid)
{
    // The queued call has this model as its context, so Qt drops it if the model is destroyed
    // first. The row is looked up by rowid when the call runs, since its position may have shifted
    // by then.
    QMetaObject::invokeMethod(
        this,
        [this, rowid] {
            for (int r = 0; r < rows_.size(); ++r) {
                if (rows_[r].rowid != rowid)
                    continue;
                try {
                    reread(r);
                } catch (const Failure& failure) {
                    refuse(failure);
                }
                return;
            }
        },
        Qt::QueuedConnection);
}

int EditableTable::rowCount(const QModelIndex& parent) const
{
    // The unsaved new row is always last, at index rows_.size(). Code that indexes rows_ must rule
    // it out first.
    return parent.isValid() ? 0 : int(rows_.size()) + (newRow_ ? 1 : 0);
}

int EditableTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(fields_.size());
}

QVariant EditableTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Field& f = field(index.column());
    if (role == Qt::TextAlignmentRole && f.kind == Kind::Number)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const QVariant& stored =
        isNewRow(index.row()) ? (*newRow_)[index.column()] : rows_[index.row()].values[index.column()];
    return shown(f, stored, role);
}

QVariant EditableTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return QString::fromLatin1(fields_[section].name);
    if (orientation == Qt::Vertical && role == Qt::DisplayRole && isNewRow(section))
        return QStringLiteral("*");
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags EditableTable::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

// Returns true when the value is accepted, even if nothing had to be written. For a stored row the
// file is updated before the model, so a failed write leaves the grid with the old value.
bool EditableTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return false;
    const int row = index.row();
    const int col = index.column();
    const Field& f = field(col);
    const bool newRow = isNewRow(row);
    const Parsed typed = parse(f, value.toString(), newRow);
    if (!typed.problem.isEmpty()) {
        refuse(Failure(Err::General, typed.problem + (newRow ? NewRowNotStored : StoredRowNotSaved)));
        return false;
    }
    // Only kept in memory; insertNewRow() checks the required fields and writes the row as a
    // whole.
    if (newRow) {
        (*newRow_)[col] = typed.value;
        emit dataChanged(index, index);
        return true;
    }
    Row& stored = rows_[row];
    if (sameValue(f, stored.values[col], typed.value))
        return true;
    const qint64 rowid = stored.rowid;
    qint64 changed = 0;
    try {
        QSqlDatabase& db = databases_.editor(file_);
        // A rowid alone does not identify an entry for good: SQLite can reuse that of a deleted
        // row, and VACUUM may renumber rows in tables without an integer primary key. The unique
        // field as last read must match as well. IS, unlike =, also matches null with null, which
        // an article without a Subject needs.
        sql::exec(db,
                  QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ? AND %3 IS ?")
                      .arg(tableName(), QString::fromLatin1(f.name), QString::fromLatin1(UniqueFields[file_])),
                  {typed.value, rowid, uniqueValue(stored)});
        // changes() counts per connection, so it has to be asked on the connection that ran the
        // UPDATE.
        changed = sql::scalar(db, QStringLiteral("SELECT changes()")).toLongLong();
    } catch (const Failure& failure) {
        // A duplicate is reported with the value that was being stored: the typed one if the
        // unique field itself was edited, otherwise the one the row already has.
        refuse(describe(failure, col == uniqueColumn_ ? typed.value : uniqueValue(stored), StoredRowNotSaved));
        return false;
    }
    if (changed == 0)
        refuse(Failure(Err::NoCurrentRecord,
                       QStringLiteral("This entry was changed or removed meanwhile, so the change was not saved.  "
                                      "The grid now shows the entry as it is stored.")));
    else
        stored.values[col] = typed.value;
    // Done after a success and after a missed row alike, so the grid ends up showing what the file
    // holds. Removing the row right here would pull it from under the view that is still inside
    // setData().
    rereadLater(rowid);
    emit dataChanged(index, index);
    return changed > 0;
}

bool EditableTable::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !atEnd_;
}

void EditableTable::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    try {
        readPage();
    } catch (const Failure& failure) {
        // Paging stays stopped until load() resets this.
        atEnd_ = true;  // not asked again and again by the view
        refuse(Failure(failure.number(),
                       QStringLiteral("The rows of %1 could not be read: %2").arg(tableName(), failure.description())));
    }
}

// There is at most one new row. A second call adds nothing and returns the index of the one
// already there.
int EditableTable::appendRow()
{
    if (!newRow_) {
        const int row = int(rows_.size());
        beginInsertRows(QModelIndex(), row, row);
        // Parentheses make one null value for each field; braces would make a list holding the
        // count itself.
        newRow_ = QList<QVariant>(fields_.size());
        endInsertRows();
    }
    return int(rows_.size());
}

// True when there is nothing to store, or when the new row is just being dropped. False means the
// insert was refused and the new row is still there with its values.
bool EditableTable::submit()
{
    return !newRow_ || dropping_ || insertNewRow();
}

bool EditableTable::insertNewRow()
{
    const QList<QVariant>& values = *newRow_;
    QStringList names;
    QStringList marks;
    for (int c = 0; c < fields_.size(); ++c) {
        if (fields_[c].required && values[c].isNull()) {
            refuse(Failure(Err::General,
                           QStringLiteral("%1 cannot be empty.").arg(QString::fromLatin1(fields_[c].name))
                               + NewRowNotStored));
            return false;
        }
        // Empty fields are left out of the statement and become null. With only NewsGroup and
        // Subscribed filled, the columns are "NewsGroup, Subscribed" and the marks "?, ?"; the
        // binding loop below skips the same fields, so values and marks stay in step.
        if (!values[c].isNull()) {
            names << QString::fromLatin1(fields_[c].name);
            marks << QStringLiteral("?");
        }
    }
    qint64 rowid = 0;
    try {
        QSqlDatabase& db = databases_.editor(file_);
        // SQLite does not accept an empty column list, hence DEFAULT VALUES. This arises only for
        // Articles, the one table without a required field.
        const QString insert =
            names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(tableName())
                            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(tableName(), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        QSqlQuery query = sql::prepare(db, insert);
        int bound = 0;
        for (const QVariant& value : values)
            if (!value.isNull())
                query.bindValue(bound++, value);
        sql::exec(query, {});
        rowid = query.lastInsertId().toLongLong();
    } catch (const Failure& failure) {
        refuse(describe(failure, values[uniqueColumn_], NewRowNotStored));
        return false;
    }
    // The new row becomes a stored row where it stands; a later page passes it over.
    const int row = int(rows_.size());
    // `values` refers to the contents of newRow_, so it must be copied here before the reset below
    // destroys them. One row joins as the other goes, so rowCount() stays the same and no
    // insertion is announced; only the "*" in the header changes.
    rows_.append({rowid, values});
    newRow_.reset();
    // Noted only if a later page will meet the row. With lastRead_ at 200 and more to read, a new
    // rowid 901 is remembered and skipped when its page comes; a rowid of 150 lies behind the
    // reading point and never comes up.
    if (!atEnd_ && rowid > lastRead_)
        added_.insert(rowid);
    emit headerDataChanged(Qt::Vertical, row, row);
    rereadLater(rowid);
    return true;
}

// Concerns the new row alone: edits of stored rows are already in the file by the time setData()
// returns.
void EditableTable::revert()
{
    if (!newRow_)
        return;
    const int row = int(rows_.size());
    // The view moves its cursor off the row as it goes, and would have it stored.
    dropping_ = true;
    beginRemoveRows(QModelIndex(), row, row);
    newRow_.reset();
    endRemoveRows();
    dropping_ = false;
}

// Deletes all the given stored rows or none. The new row, if among them, is dropped only after the
// deletion has succeeded.
bool EditableTable::deleteRows(QList<int> rows)
{
    // Highest first, so that removing one row does not shift those still to go. With five stored
    // rows and a new one, {2, 5, 4, 2} becomes 5, 4, 2: index 5 is the new row, and 4 and 2 are
    // deleted from the file.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Has to be found before the next line, which filters out the new row's index as lying past
    // the stored rows.
    const bool dropNewRow = newRow_ && rows.contains(int(rows_.size()));
    rows.removeIf([&](int row) { return row < 0 || row >= rows_.size(); });
    if (!rows.isEmpty()) {
        QSqlDatabase& db = databases_.editor(file_);
        try {
            // Outside the inner try, so a transaction that could not begin is not rolled back.
            sql::beginTransaction(db);
            try {
                for (int row : std::as_const(rows)) {
                    sql::exec(db,
                              QStringLiteral("DELETE FROM %1 WHERE rowid = ? AND %2 IS ?")
                                  .arg(tableName(), QString::fromLatin1(UniqueFields[file_])),
                              {rows_[row].rowid, uniqueValue(rows_[row])});
                    // One row that no longer matches ends the whole deletion; the throw leads to
                    // the rollback.
                    if (sql::scalar(db, QStringLiteral("SELECT changes()")).toLongLong() != 1)
                        throw Failure(Err::NoCurrentRecord,
                                      QStringLiteral("An entry was changed or removed meanwhile, so nothing was "
                                                     "deleted.  The grid now shows the entries as they are stored."));
                }
                sql::commit(db);
            } catch (...) {
                db.rollback();
                throw;
            }
        } catch (const Failure& failure) {
            // The message for a changed entry already says that nothing was deleted, so it is
            // passed on as it is.
            refuse(failure.number() == Err::NoCurrentRecord
                       ? failure
                       : Failure(failure.number(),
                                 QStringLiteral("Nothing was deleted: %1").arg(failure.description())));
            for (int row : std::as_const(rows)) {
                try {
                    reread(row);  // from the last: a row that went leaves no gap in the others
                } catch (const Failure&) {
                    break;
                }
            }
            return false;
        }
        // The rows leave the model only once the commit has succeeded, so the grid never hides
        // rows that are still in the file.
        for (int row : std::as_const(rows)) {
            beginRemoveRows(QModelIndex(), row, row);
            rows_.removeAt(row);
            endRemoveRows();
        }
    }
    if (dropNewRow)
        revert();
    return true;
}

// Words a failed write for the user. `outcome` is added to say what became of the entry, which
// differs between a stored row and a new one.
Failure EditableTable::describe(const Failure& failure, const QVariant& unique, const QString& outcome) const
{
    if (failure.number() == Err::DuplicateKey)
        return Failure(Err::DuplicateKey, QStringLiteral("%1 is already in the %2 database.")
                                                  .arg(unique.toString(), tableName())
                                              + outcome);
    if (failure.number() == Err::DiskFull)
        return failure;  // the handler has its own message
    return Failure(failure.number(),
                   QStringLiteral("Tolvane could not store it: %1.").arg(failure.description()) + outcome);
}

void EditableTable::refuse(const Failure& failure)
{
    // Set before the signal, so that a directly connected receiver can fetch it with
    // takeRefusal(). A refusal not yet taken is replaced by the next.
    refusal_ = failure;
    emit refused();
}

std::optional<Failure> EditableTable::takeRefusal()
{
    std::optional<Failure> refusal = std::move(refusal_);
    // Moving from an optional leaves it engaged; without the reset the same refusal would be
    // handed out again.
    refusal_.reset();
    return refusal;
}

}  // namespace tolvane
