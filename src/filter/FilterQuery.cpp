#include "filter/FilterQuery.h"

#include "db/Sql.h"

namespace tolvane {

namespace {

constexpr int MaxWords = 4;

const QString Like = QStringLiteral("Subject LIKE ? ESCAPE '\\'");
const QString NotLike = QStringLiteral("Subject NOT LIKE ? ESCAPE '\\'");

// The checked extensions in index order, then the typed one, at most six: a filter file may check more.
QStringList checkedExtensions(const FilterDefinition& filter)
{
    return filter.checkedExtensions().mid(0, FilterDefinition::MaxExtensions);
}

// A word inside a quoted pattern of the shown text.
QString quoted(const QString& word)
{
    QString upper = word.toUpper();
    return QStringLiteral("'*") + upper.replace(u'\'', QStringLiteral("''")) + QStringLiteral("*' ");
}

QString containing(const QString& word)
{
    return sql::likePattern(u'*' + word + u'*');
}

}  // namespace

QStringList filterWords(const QString& keywordText)
{
    QStringList words;
    QString rest = keywordText;
    for (int i = 0; i < MaxWords; ++i) {
        const qsizetype blank = rest.indexOf(u' ');
        const QString word = blank < 0 ? rest : rest.left(blank);
        if (word.isEmpty())
            break;
        words.append(word);
        if (blank < 0)
            break;
        rest = rest.mid(blank + 1);
    }
    return words;
}

FilterQuery buildFilterQuery(const FilterDefinition& filter, bool multiSense)
{
    // The letter case of the words is left as typed: the engine's LIKE ignores
    // the case of ASCII letters anyway and compares others exactly, so an
    // upper-cased ä would never find a subject that holds ä.
    FilterQuery query;
    const QString join = filter.conditionAnd ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
    QStringList keywordTerms;
    const QStringList find = filterWords(filter.keywords);
    if (!find.isEmpty()) {
        QStringList terms;
        for (const QString& word : find) {
            terms.append(Like);
            query.patterns.append(containing(word));
        }
        keywordTerms.append(u'(' + terms.join(join) + u')');
    }
    const QStringList avoid = filterWords(filter.avoidKeywords);
    if (!avoid.isEmpty()) {
        QStringList terms;
        for (const QString& word : avoid) {
            terms.append(NotLike);
            query.patterns.append(containing(word));
        }
        keywordTerms.append(u'(' + terms.join(QStringLiteral(" AND ")) + u')');
    }
    // LIKE '*' holds for every subject that is not Null.
    const QString keywords =
        keywordTerms.isEmpty() ? QStringLiteral("Subject IS NOT NULL") : keywordTerms.join(QStringLiteral(" AND "));

    QStringList extensionTerms;
    for (const QString& caption : checkedExtensions(filter)) {
        extensionTerms.append(Like);
        query.patterns.append(containing(caption));
    }

    // Subjects are unique, so "the subject of a complete post" is the row's
    // own mark; the cheap test comes first.
    QStringList parts;
    if (multiSense)
        parts.append(QStringLiteral("AllParts <> 0"));
    parts.append(u'(' + keywords + u')');
    if (!extensionTerms.isEmpty())
        parts.append(u'(' + extensionTerms.join(QStringLiteral(" OR ")) + u')');
    query.condition = parts.join(QStringLiteral(" AND "));
    return query;
}

QString filterQueryText(const FilterDefinition& filter, bool multiSense)
{
    const QString join = filter.conditionAnd ? QStringLiteral("AND") : QStringLiteral("OR");
    QString keywords;
    const QStringList find = filterWords(filter.keywords);
    for (qsizetype i = 0; i < find.size(); ++i)
        keywords += (i == 0 ? QStringLiteral("(") : join + u' ') + QStringLiteral("[Subject] LIKE ") + quoted(find[i]);
    if (!find.isEmpty())
        keywords += QStringLiteral(") ");
    const QStringList avoid = filterWords(filter.avoidKeywords);
    for (qsizetype i = 0; i < avoid.size(); ++i) {
        if (i == 0)
            keywords += find.isEmpty() ? QStringLiteral("(") : QStringLiteral("AND (");
        else
            keywords += QStringLiteral("AND ");
        keywords += QStringLiteral("[Subject] NOT LIKE ") + quoted(avoid[i]);
    }
    if (!avoid.isEmpty())
        keywords += QStringLiteral(") ");
    if (keywords.isEmpty())
        keywords = QStringLiteral("[Subject] LIKE '*'");

    QString extensions;
    const QStringList captions = checkedExtensions(filter);
    for (qsizetype i = 0; i < captions.size(); ++i)
        extensions += (i == 0 ? QString() : QStringLiteral("OR ")) + QStringLiteral("[Subject] LIKE ") + quoted(captions[i]);

    const QString select = QStringLiteral("Select * From Articles Where ");
    const QString complete = QStringLiteral(" AND [Subject] IN (Select [Subject] From [Articles] Where [AllParts] = True)");
    if (extensions.isEmpty())
        return select + u'(' + keywords + u')' + (multiSense ? complete : QString());
    return select + QStringLiteral("((") + keywords + QStringLiteral(") AND (") + extensions + QStringLiteral("))")
           + (multiSense ? complete : QString());
}

}  // namespace tolvane
