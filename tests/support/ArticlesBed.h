#pragma once

#include "support/TestProgram.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane::testing {

// A row of the Articles table as a test writes it.
struct ArticleRow {
    QString subject;
    bool allParts = true;  // complete, as the clean-up would have marked it
    QString newsGroup = QStringLiteral("alt.test");
    qint64 byteSize = 100;
    QString download = QStringLiteral("N");
};

// A program with its databases made and open, as after a start.
class ArticlesBed {
public:
    ArticlesBed();
    Program& p() { return *t; }

    // All in one transaction.
    void add(const QList<ArticleRow>& rows);
    // `count` rows "<stem> <n>" numbered from 1.
    void addNumbered(const QString& stem, int count, bool allParts = true);
    // The subjects of the flagged rows, in subject order.
    QStringList flaggedSubjects();
    QStringList subjects();  // every row, in subject order
    QString download(const QString& subject);

    TestProgram t;
};

}  // namespace tolvane::testing
