// How the articles no server had are named: a few, then how many more; and
// how the header file keeps them for a later decode.
#include "base/FetchedPost.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;

TEST(MissingArticles, AFewAreNamedThenHowManyMore)
{
    const std::pair<QStringList, QString> cases[] = {
        {{"<a@x>"}, "1 article no server had: <a@x>"},
        {{"12", "13", "14"}, "3 articles no server had: 12, 13, 14"},
        {{"1", "2", "3", "4", "5"}, "5 articles no server had: 1, 2, 3 and 2 more"},
    };
    for (const auto& [missing, text] : cases)
        EXPECT_EQ(missingArticlesText(missing), text);
}

// A message-id from an NZB file may hold any byte: none of it breaks the
// header file's lines or the blanks between the articles.
TEST(MissingArticles, TheHeaderFileKeepsThemOnALineOfTheirOwn)
{
    QTemporaryDir folder;
    FetchedPost post{7, "a.bin", "alt.a", "A (1/3)", {}, "in7.uue", "Content-Type: text/plain\r\n",
                     {"<one@x>", "<t w\r\no@x>", "9"}, 2};
    writeHeaderFile(post, folder.path());
    QFile file(folder.path() + "/in7.hdr");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text, "a.bin\r\nalt.a\r\nA (1/3)\r\nMissing-Articles: <one@x> <two@x> 9\r\nParts-Missing: 2\r\n"
                    "Content-Type: text/plain\r\n");
    const QByteArrayList lines = text.split('\n');
    FetchedPost read;
    EXPECT_TRUE(takeLackingLine(lines[3].chopped(1), read));
    EXPECT_TRUE(takeLackingLine(lines[4].chopped(1), read));
    EXPECT_FALSE(takeLackingLine(lines[5].chopped(1), read));
    EXPECT_EQ(read.missingArticles, QStringList({"<one@x>", "<two@x>", "9"}));
    EXPECT_EQ(read.partsMissing, 2);

    post.seq = 8;
    post.missingArticles.clear();
    post.partsMissing = 0;
    writeHeaderFile(post, folder.path());
    QFile whole(folder.path() + "/in8.hdr");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_EQ(whole.readAll(), "a.bin\r\nalt.a\r\nA (1/3)\r\nContent-Type: text/plain\r\n");
}
