// MIME posts from the real INN2 news server that ./test starts on
// 127.0.0.1:11919: a base64 attachment, and a multipart post with a picture
// in base64 and a text file in quoted-printable, fetched and decoded into
// files byte for byte as they were attached.
#include "base/Options.h"
#include "db/Sql.h"
#include "filter/FilterDefinition.h"
#include "integration/CountingRelay.h"
#include "integration/LocalNewsServer.h"
#include "integration/ServerProgram.h"
#include "support/QtPrinters.h"
#include "support/TestProgram.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::CountingRelay;
using tolvane::testing::localNewsServerAnswers;
using tolvane::testing::OpenPort;
using tolvane::testing::TestProgram;

namespace {

const QString Mime = QStringLiteral("alt.binaries.tolvane.mime");

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file the seeder attached; none is empty.
QByteArray seedFile(const char* path)
{
    const QByteArray bytes =
        fileBytes(QStringLiteral(TOLVANE_SOURCE_DIR "/tests/integration/inn2/") + QLatin1String(path));
    EXPECT_FALSE(bytes.isEmpty()) << path;
    return bytes;
}

// Decoded as the posts come, or afterwards from their working files.
class MimeServer : public ::testing::TestWithParam<bool> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(, MimeServer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "AsTheyCome" : "FromWorkingFiles"; });

TEST_P(MimeServer, EachAttachmentIsDecodedByteForByteAndRecorded)
{
    ASSERT_TRUE(localNewsServerAnswers(OpenPort));
    CountingRelay relay(OpenPort);
    ASSERT_NE(relay.port(), 0);
    TestProgram t;
    startOnServer(t, relay.port(), {{"Connections", "2"}, {"LineMinimum", "0"}});
    t->options.setChecked(Options::AutoDecode, GetParam());
    t->options.setChecked(Options::DecodeDelete, true);
    t->options.setChecked(Options::MultiSense, true);

    subscribe(t, Mime);
    t->online.mnuNewHeaders_Click();
    ASSERT_EQ(t->status.articleStatus(), "New header retrieval complete.");
    t->articleCommands.mnuSubmitFilter_Click(FilterDefinition{});  // an empty filter wants every complete post
    ASSERT_EQ(t->flagged.count(), 2);

    const Outcome fetched = t->bodyCommands.mnuRetrieveArticles_Click();
    EXPECT_EQ(t->status.articleStatus(), "Flagged article retrieval complete.");
    EXPECT_EQ(fetched.counts.postsFetched, 2);
    if (!GetParam()) {
        EXPECT_EQ(QDir(t->settings.DataFileLoc).entryList({"*.uue"}).size(), 2);
        const Outcome decoded = t->decoder.mnuDecodeNow_Click();
        EXPECT_TRUE(decoded.done()) << decoded.reasons.join(' ').toStdString();
        EXPECT_EQ(decoded.counts.filesDecoded, 3);
        EXPECT_EQ(t->status.articleStatus(), "Decoding complete: 3 files decoded.");
    }

    const QString lantern = u"lantern \u2013 night.pcx"_qs;  // its RFC 2231 name
    const QDir binaries(t->settings.BinaryFileLoc);
    QStringList expected{"dunes.tif", "kite-notes.txt", lantern};
    expected.sort();
    EXPECT_EQ(binaries.entryList(QDir::Files, QDir::Name), expected);
    EXPECT_TRUE(fileBytes(binaries.filePath("dunes.tif")) == seedFile("pictures/dunes.tif"));
    EXPECT_TRUE(fileBytes(binaries.filePath(lantern)) == seedFile("pictures/lantern.pcx"));
    EXPECT_EQ(fileBytes(binaries.filePath("kite-notes.txt")), seedFile("attachments/kite-notes.txt"));
    EXPECT_EQ(sql::scalar(t->databases.BinariesDb(), "SELECT count(*) FROM Binaries").toInt(), 3);
    EXPECT_EQ(QDir(t->settings.DataFileLoc).entryList(QDir::Files), QStringList()) << "decoded whole: they go";
}
