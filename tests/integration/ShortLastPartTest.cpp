// A post whose last part is shorter than LineMinimum, against the real INN2
// news server that ./test starts on 127.0.0.1:11919: the whole road from its
// headers to the decoded file.
#include "base/Options.h"
#include "db/Sql.h"
#include "filter/FilterDefinition.h"
#include "integration/CountingRelay.h"
#include "integration/LocalNewsServer.h"
#include "integration/ServerProgram.h"
#include "integration/SeedManifest.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::connectionsOfBodies;
using tolvane::testing::CountingRelay;
using tolvane::testing::crc32Text;
using tolvane::testing::localNewsServerAnswers;
using tolvane::testing::OpenPort;
using tolvane::testing::PostedFile;
using tolvane::testing::postedFiles;
using tolvane::testing::TestProgram;

namespace {

const QString ShortLast = QStringLiteral("alt.binaries.tolvane.shortlast");

// Returns the QVariant unconverted, so each caller picks the type: toInt for the counts, toString
// for the Lines column.
QVariant articlesValue(TestProgram& t, const QString& query)
{
    return sql::scalar(t->databases.ArticlesDb(), query);
}

// The parameter is the number of connections the program may open. It goes into the Connections
// setting and into the expected count of body connections.
class ShortLastPart : public ::testing::TestWithParam<int> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(, ShortLastPart, ::testing::Values(1, 4), tolvane::testing::connectionsName);

TEST_P(ShortLastPart, APostWhoseLastPartIsShortIsStoredFoundCompleteAndDecodedWhole)
{
    ASSERT_TRUE(localNewsServerAnswers(OpenPort));
    CountingRelay relay(OpenPort);
    ASSERT_NE(relay.port(), 0);
    TestProgram t;
    // The program is pointed at the relay's port, not the server's, so every connection it opens
    // is counted. startOnServer loads the stored settings, so the options and LineMinimum set
    // directly on the program come after it.
    startOnServer(t, relay.port(), {{"Connections", QString::number(GetParam())}});
    t->options.setChecked(Options::AutoDecode, true);
    t->options.setChecked(Options::MultiSense, true);
    t->settings.LineMinimum = QStringLiteral("20");
    const QMap<QString, PostedFile> posted = postedFiles(ShortLast);
    // first() needs a map that isn't empty, so the size is asserted before it.
    ASSERT_EQ(posted.size(), 1);
    const PostedFile file = posted.first();
    ASSERT_EQ(file.parts, 4);

    subscribe(t, ShortLast);
    t->online.mnuNewHeaders_Click();
    ASSERT_EQ(t->status.articleStatus(), "New header retrieval complete.");
    EXPECT_EQ(articlesValue(t, "SELECT count(*) FROM Articles").toInt(), 4);
    // The pattern picks the subject ending in "4/4)". Its 3 lines are below the LineMinimum of 20,
    // so this row shows that the short part was stored in spite of the minimum.
    EXPECT_EQ(articlesValue(t, "SELECT Lines FROM Articles WHERE Subject LIKE '%4/4)'").toString(), "3");

    t->articleCommands.mnuSubmitFilter_Click(FilterDefinition{});  // an empty filter wants every complete post
    EXPECT_EQ(articlesValue(t, "SELECT count(*) FROM Articles WHERE AllParts = 1").toInt(), 4);
    EXPECT_EQ(t->flagged.count(), 4);

    // The header retrieval went through the relay too. Without the reset its connections would be
    // added to those of the bodies.
    relay.resetCounts();
    t->bodyCommands.mnuRetrieveArticles_Click();
    EXPECT_EQ(t->status.articleStatus(), "Flagged article retrieval complete.");
    EXPECT_EQ(relay.connections(), connectionsOfBodies(GetParam(), 1));  // a post goes over one connection
    const QDir binaries(t->settings.BinaryFileLoc);
    // The joined list equals one name only if the folder holds that file and nothing else.
    EXPECT_EQ(binaries.entryList(QDir::Files).join(", "), file.name);
    QFile decoded(binaries.filePath(file.name));
    ASSERT_TRUE(decoded.open(QIODevice::ReadOnly));
    const QByteArray bytes = decoded.readAll();
    EXPECT_EQ(bytes.size(), file.size);
    EXPECT_EQ(crc32Text(bytes), file.crc);
    // Once the post is decoded its article rows are gone, and the file has exactly one row in
    // Binaries.
    EXPECT_EQ(articlesValue(t, "SELECT count(*) FROM Articles").toInt(), 0);
    EXPECT_EQ(sql::scalar(t->databases.BinariesDb(), "SELECT count(*) FROM Binaries WHERE FileName = ?", {file.name})
                  .toInt(),
              1);
}
