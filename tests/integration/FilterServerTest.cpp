// The filter over headers retrieved from the real INN2 news server that ./test
// starts on 127.0.0.1:11919.
#include "db/Sql.h"
#include "filter/FlaggedArticles.h"
#include "program/OnlineCommands.h"
#include "integration/LocalNewsServer.h"
#include "integration/ServerProgram.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvane;
using tolvane::testing::TestProgram;
using tolvane::testing::localNewsServerAnswers;
using tolvane::testing::OpenPort;

namespace {

const QString Pictures = "alt.binaries.tolvane.pictures";

// The article numbers of `group` whose seeded subject (seed-manifest.tsv) satisfies `wanted`.
QList<qint64> seededWhere(const QString& group, const std::function<bool(const QString& subject)>& wanted)
{
    QFile manifest(QStringLiteral(TOLVANE_SOURCE_DIR "/tests/integration/inn2/seed-manifest.tsv"));
    EXPECT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    manifest.readLine();  // heading
    QList<qint64> numbers;
    while (!manifest.atEnd()) {
        const QStringList f = QString::fromUtf8(manifest.readLine()).split(u'\t');
        if (f.size() > 4 && f[0] == group && wanted(f[4]))
            numbers.append(f[1].toLongLong());
    }
    return numbers;
}

bool holds(const QString& subject, const QString& word)
{
    return subject.contains(word, Qt::CaseInsensitive);
}

class FilterOnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(localNewsServerAnswers(OpenPort));
        startOnServer(t, OpenPort, {{"LineMinimum", "0"}});
        // No clean-up marks complete posts here: the filter looks at every row.
        t->options.setChecked(Options::MultiSense, false);
    }

    // The list lines the flagged articles of `numbers` make, in subject order.
    QStringList linesOf(QList<qint64> numbers)
    {
        QList<FlaggedArticles::Article> articles;
        for (qint64 number : numbers) {
            QSqlQuery row = sql::exec(t->databases.ArticlesDb(),
                                      "SELECT Subject, NewsGroup, ByteSize FROM Articles WHERE ArticleNumber = ? "
                                      "AND NewsGroup = ?",
                                      {number, Pictures});
            EXPECT_TRUE(row.next()) << number;
            articles.append({row.value(0).toString(), row.value(1).toString(), row.value(2).toLongLong(), {}});
        }
        std::sort(articles.begin(), articles.end(), [](const auto& a, const auto& b) {
            return a.subject.compare(b.subject, Qt::CaseInsensitive) < 0;
        });
        QStringList lines;
        for (const auto& article : articles)
            lines.append(FlaggedArticles::line(article));
        return lines;
    }

    QStringList listed()
    {
        QStringList lines;
        for (int row = 0; row < t->flagged.count(); ++row)
            lines.append(t->flagged.line(row));
        return lines;
    }

    TestProgram t;
};

}  // namespace

TEST_F(FilterOnServer, RetrievedHeadersAreFlaggedAndListedAsTheFiltersSay)
{
    t->online.mnuNewList_Click();
    sql::exec(t->databases.GroupsDb(), "UPDATE NewsGroups SET Subscribed = 1 WHERE NewsGroup = ?", {Pictures});
    int cleanUps = 0;
    t->filterEngine.flushExtraHeaders = [&] {
        ++cleanUps;
        return Outcome{};
    };
    t->online.mnuNewHeaders_Click();
    ASSERT_EQ(t->status.articleStatus(), "New header retrieval complete.");
    ASSERT_EQ(sql::scalar(t->databases.ArticlesDb(), "SELECT count(*) FROM Articles").toInt(),
              seededWhere(Pictures, [](const QString&) { return true; }).size());

    // Tree, River or Lake pictures, but not the yEnc posts.
    FilterDefinition pictures;
    pictures.keywords = "tree river lake";
    pictures.avoidKeywords = "yenc";
    pictures.extensions[1] = true;  // .JPG
    t->articleCommands.mnuSubmitFilter_Click(pictures);
    QList<qint64> expected = seededWhere(Pictures, [](const QString& s) {
        return (holds(s, "tree") || holds(s, "river") || holds(s, "lake")) && !holds(s, "yenc") && holds(s, ".jpg");
    });
    ASSERT_EQ(expected.size(), 5);  // Tree's three parts and River's two
    EXPECT_EQ(listed(), linesOf(expected));
    EXPECT_EQ(t->status.filterInfo(), "5 articles flagged");
    EXPECT_EQ(cleanUps, 1);
    EXPECT_EQ(t->settings.value("NewHeaders"), "0");

    // A second filter adds its matches to the list.
    FilterDefinition glacier;
    glacier.keywords = "GLACIER";
    t->articleCommands.mnuSubmitFilter_Click(glacier);
    expected += seededWhere(Pictures, [](const QString& s) { return holds(s, "glacier"); });
    ASSERT_EQ(expected.size(), 11);
    EXPECT_EQ(listed(), linesOf(expected));
    EXPECT_EQ(cleanUps, 1);  // once per retrieval

    t->articleCommands.mnuPurgeFlags_Click();
    EXPECT_TRUE(listed().isEmpty());
}
