#pragma once

#include "filter/FilterDefinition.h"

#include <QString>
#include <QStringList>

namespace tolvane {

// A filter as a condition on the rows of the Articles table.
struct FilterQuery {
    // Fixed fragments only, with a ? for each of `patterns`, in order.
    QString condition;
    // LIKE patterns with the escape character \: a keyword's * and ? are
    // wildcards, every other character (%, _, quotes, brackets) stands for itself.
    QStringList patterns;
};

// The words of a keyword text, as typed: cut at single blanks into at most
// four; anything after a fourth blank is ignored, and the words end at the
// first empty one (two blanks together, or a blank at the start or end).
QStringList filterWords(const QString& keywordText);

// Keywords to find joined by AND or OR, keywords to avoid joined by AND, the
// first six checked extensions joined by OR; with multi-part sensing only the
// rows of complete posts. An empty filter matches every row.
FilterQuery buildFilterQuery(const FilterDefinition& filter, bool multiSense);

// The same query as the user reads it: upper-cased words in the database's
// wildcard notation, e.g. Select * From Articles Where ([Subject] LIKE '*').
QString filterQueryText(const FilterDefinition& filter, bool multiSense);

}  // namespace tolvane
