#pragma once

#include "program/Program.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace tolvane::testing {

// The three database files of a program, made and opened, with short ways to
// put rows into Articles and Binaries and to read back what is left.
class ArticleRows {
public:
    explicit ArticleRows(Program& program);

    // A header row; an invalid file name stays Null, a rowid of 0 is the engine's choice.
    void article(const QString& subject, const QVariant& fileName = {}, const QVariant& allParts = 0,
                 const QString& download = {}, qint64 rowid = 0);
    // `count` rows in one transaction, subject(i) for i = 0 .. count - 1.
    void articles(int count, const std::function<QString(int)>& subject);
    void binary(const QString& fileName, qint64 rowid = 0);

    QStringList subjects();  // in subject order
    QStringList marked();    // subjects with AllParts set, in subject order
    QVariant fileName(const QString& subject);
    qint64 count(const QString& where);  // rows of Articles that match

private:
    Program& program_;
};

}  // namespace tolvane::testing
