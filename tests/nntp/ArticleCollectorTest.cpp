/*
 * Checks the two steps that make a raw article readable: decoding its body and preparing its
 * header for display. The table test passes each header to namedCharset and the result on to
 * articleText, so a row fails if either the lookup or the decoding goes wrong. The other test
 * compares the whole list that shownHeaders returns, order included.
 */
#include "nntp/ArticleCollector.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

struct CharsetCase {
    const char* what;
    QList<QByteArray> header;
    QByteArray body;
    QString text;
};

// Bytes decide when no usable name is given: 0x93 cannot start a UTF-8 sequence, so that row falls
// back to Windows-1252 and yields a curly quote. The Subject row shows that charset= counts only
// in Content-Type.
const CharsetCase charsetCases[] = {
    {"named, as a token", {"Content-Type: text/plain; charset=ISO-8859-15"}, "\xa4 5", QString::fromUtf8("\u20ac 5")},
    {"named, quoted, any case",
     {"content-type: text/plain;", " CHARSET=\"koi8-r\"; format=flowed"},
     "\xf0\xd2\xc9\xd7\xc5\xd4",
     QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442")},
    {"named UTF-8", {"Content-Type: text/plain; charset=utf-8"}, "caf\xc3\xa9", QString::fromUtf8("caf\u00e9")},
    {"unknown name: valid UTF-8", {"Content-Type: text/plain; charset=x-no-such"}, "caf\xc3\xa9",
     QString::fromUtf8("caf\u00e9")},
    {"unknown name: Windows-1252", {"Content-Type: text/plain; charset=x-no-such"}, "\x93quoted\x94 \x80",
     QString::fromUtf8("\u201cquoted\u201d \u20ac")},
    {"none named: valid UTF-8", {"Subject: charset=koi8-r"}, "\xe2\x82\xac", QString::fromUtf8("\u20ac")},
    {"none named: Windows-1252", {}, "caf\xe9 \x85", QString::fromUtf8("caf\u00e9 \u2026")},
    {"ASCII named, 8-bit sent", {"Content-Type: text/plain; charset=us-ascii"}, "caf\xe9",
     QString::fromUtf8("caf\u00e9")},
    {"Latin-1 named reads as Windows-1252", {"Content-Type: text/plain; charset=iso-8859-1"}, "\x80\xe9",
     QString::fromUtf8("\u20ac\u00e9")},
};

}  // namespace

TEST(ArticleCollector, TheBodyIsReadInItsCharacterSet)
{
    for (const CharsetCase& c : charsetCases)
        EXPECT_EQ(articleText(c.body, namedCharset(c.header)), c.text) << c.what;
}

TEST(ArticleCollector, ShownHeadersAreUnfoldedDecodedAndInOrder)
{
    const QList<QByteArray> header{
        "Message-ID: <m@x>",
        "Newsgroups: alt.tolvane.text",
        "Subject: =?UTF-8?B?Q2Fmw6k=?= =?iso-8859-1?q?_cr=E8me?= and",
        "\tmore =?x-unknown?q?kept?=",
        "Path: not!shown",
        "FROM: =?utf-8?Q?J=C3=BCrgen?= <j@example.org>",
        "Date: Sat, 2 Jan 2027 11:36:46 +0000",
    };
    // The blank between the two encoded words is dropped; the one before "crème" comes from the
    // underscore in =?iso-8859-1?q?_cr=E8me?=. Unfolding keeps the tab, and a word in an unknown
    // character set stays as sent.
    EXPECT_EQ(shownHeaders(header),
              (QList<ArticleHeaderField>{{"From", QString::fromUtf8("J\u00fcrgen <j@example.org>")},
                                         {"Subject", QString::fromUtf8("Caf\u00e9 cr\u00e8me and\tmore =?x-unknown?q?kept?=")},
                                         {"Date", "Sat, 2 Jan 2027 11:36:46 +0000"},
                                         {"Newsgroups", "alt.tolvane.text"},
                                         {"Message-ID", "<m@x>"}}));
    EXPECT_TRUE(shownHeaders({}).isEmpty());
}
