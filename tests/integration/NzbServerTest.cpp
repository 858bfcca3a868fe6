// An NZB made of seeded yEnc and uuencoded posts, opened in a fresh program
// and fetched by message-id from the real INN2 over NNTPS.
#include "base/Options.h"
#include "db/Sql.h"
#include "integration/LocalNewsServer.h"
#include "integration/ServerProgram.h"
#include "integration/SeedManifest.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::PostedPart;
using tolvane::testing::TestProgram;

namespace {

// The seeded files named, each a file of the NZB with the subject of its first part.
NzbDocument nzbOf(const QString& group, const QStringList& names)
{
    NzbDocument document;
    for (const QString& name : names) {
        NzbFile file{"seed@tolvane.test", 0, QString(), {group}, {}};
        for (const PostedPart& part : tolvane::testing::postedParts(group)) {
            if (part.file != name)
                continue;
            if (part.part == 1)
                file.subject = part.subject;
            file.segments.append({part.part, part.bytes, part.messageId.toLatin1()});
        }
        std::sort(file.segments.begin(), file.segments.end(),
                  [](const NzbSegment& a, const NzbSegment& b) { return a.number < b.number; });
        EXPECT_FALSE(file.segments.isEmpty()) << name.toStdString();
        document.files.append(file);
    }
    return document;
}

}  // namespace

TEST(NzbNewsServer, AnNzbOfSeededPostsIsFetchedOverNntpsAndDecodedAsPosted)
{
    ASSERT_TRUE(tolvane::testing::localNewsServerAnswers(tolvane::testing::TlsPort));
    ASSERT_TRUE(tolvane::testing::trustTestAuthority()) << "run tests/integration/inn2/start.sh";
    const QString pictures = QStringLiteral("alt.binaries.tolvane.pictures");
    const QString uue = QStringLiteral("alt.binaries.tolvane.uue");
    NzbDocument document = nzbOf(pictures, {"lake.jpg", "forest.jpg", "city lights.jpg", "tree.jpg"});
    document.files += nzbOf(uue, {"sunrise.jpg", "notes.zip", "pebble.gif"}).files;
    QTemporaryDir dir;
    QFile nzb(dir.filePath("seeded.nzb"));
    ASSERT_TRUE(nzb.open(QIODevice::WriteOnly));
    nzb.write(writeNzb(document));
    nzb.close();

    TestProgram t;
    startOnServer(t, tolvane::testing::TlsPort, {{"NNTPEncryption", "tls"}, {"Connections", "4"}});
    QDir().mkpath(t->settings.BinaryFileLoc);
    t->options.setChecked(Options::AutoDecode, true);

    const Outcome opened = t->nzb.openNzb(nzb.fileName());
    ASSERT_TRUE(opened.done()) << opened.reasons.join(' ').toStdString();
    ASSERT_EQ(opened.counts.postsListed, 7);
    const Outcome fetched = t->bodyCommands.mnuRetrieveArticles_Click();

    EXPECT_TRUE(fetched.done()) << t->status.articleStatus().toStdString();
    EXPECT_EQ(fetched.counts.postsFetched, 7);
    EXPECT_EQ(fetched.counts.filesDecoded, 7);
    const QDir binaries(t->settings.BinaryFileLoc);
    QStringList recorded;
    for (const QString& group : {pictures, uue}) {
        for (const tolvane::testing::PostedFile& posted : tolvane::testing::postedFiles(group)) {
            if (!binaries.exists(posted.name))
                continue;
            QFile decoded(binaries.filePath(posted.name));
            ASSERT_TRUE(decoded.open(QIODevice::ReadOnly));
            const QByteArray bytes = decoded.readAll();
            EXPECT_EQ(bytes.size(), posted.size) << posted.name.toStdString();
            EXPECT_EQ(tolvane::testing::crc32Text(bytes), posted.crc) << posted.name.toStdString();
            recorded << posted.name;
        }
    }
    recorded.sort();
    EXPECT_EQ(recorded, (QStringList{"city lights.jpg", "forest.jpg", "lake.jpg", "notes.zip", "pebble.gif",
                                     "sunrise.jpg", "tree.jpg"}));
    QStringList inBinaries;
    QSqlQuery q = sql::exec(t->databases.BinariesDb(), "SELECT FileName FROM Binaries ORDER BY FileName");
    while (q.next())
        inBinaries << q.value(0).toString();
    EXPECT_EQ(inBinaries, recorded);
    EXPECT_EQ(t->articles.count(), 0);  // every fetched row left the table
}
