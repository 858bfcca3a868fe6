/*
 * Exercises the reading and writing of NZB documents in memory, without files or a network. Bytes
 * go into readNzb, which gives back either a document or the text of a refusal. The wrapper around
 * the segments has a fixed number of lines, so the refusal cases can expect exact line numbers. A
 * document made in code is also written and read back, and one of a hundred thousand segments must
 * come out sorted.
 */
#include "nzb/NzbFile.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

const QByteArray Doctype =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.1//EN\" \"http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd\">\n";

// The segments go in unescaped, which lets a case put broken XML there. Each must bring its own
// line break, and empty content leaves an empty segment list.
QByteArray nzbWith(const QByteArray& segments)
{
    return Doctype
           + "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n"
             " <file poster=\"joe@example.com\" date=\"1071674882\" subject=\"&quot;cat.jpg&quot; yEnc (1/2)\">\n"
             "  <groups><group>alt.binaries.test</group></groups>\n"
             "  <segments>\n"
           + segments + "  </segments>\n </file>\n</nzb>\n";
}

// The failed expectation does not stop the function, so content accepted by mistake is also
// reported by the caller's comparison of the refusal text.
QString refusalOf(const QByteArray& content)
{
    const NzbRead read = readNzb(content);
    EXPECT_FALSE(read.document.has_value());
    return read.refusal;
}

}  // namespace

TEST(NzbFile, ReadsFilesGroupsAndSegmentsInNumberOrderEachNumberOnce)
{
    // Number 2 comes first and comes twice: the reader has to sort, and to keep the first of the
    // two (200 bytes, b@x) over the later one of 999. The blanks around a@x must go, and ids come
    // out in angle brackets.
    const NzbRead read = readNzb(nzbWith("   <segment bytes=\"200\" number=\"2\">b@x</segment>\n"
                                         "   <segment bytes=\"100\" number=\"1\"> a@x </segment>\n"
                                         "   <segment bytes=\"999\" number=\"2\">again@x</segment>\n"));
    ASSERT_TRUE(read.document) << read.refusal.toStdString();
    ASSERT_EQ(read.document->files.size(), 1);
    const NzbFile& file = read.document->files.first();
    EXPECT_EQ(file.poster, "joe@example.com");
    EXPECT_EQ(file.date, 1071674882);
    EXPECT_EQ(file.subject, "\"cat.jpg\" yEnc (1/2)");
    EXPECT_EQ(file.groups, QStringList{"alt.binaries.test"});
    EXPECT_EQ(file.segments, (QList<NzbSegment>{{1, 100, "<a@x>"}, {2, 200, "<b@x>"}}));
}

TEST(NzbFile, WrittenDocumentReadsBackTheSame)
{
    // The values hold what XML must escape: both kinds of quotes, ampersands, angle brackets and
    // the sequence ]]>. Date 0 and a lone segment numbered 7 must survive too.
    NzbDocument document;
    document.meta = {{"title", "Holiday & <more>"}};
    document.files.append({"O'Brien \"Bob\" <bob@x>", 1700000000, "it's \"a&b.jpg\" yEnc (1/2)",
                           {"alt.binaries.a", "alt.binaries.b"}, {{1, 10, "<p1@x>"}, {2, 20, "<p2@x>"}}});
    document.files.append({"x", 0, "<tag> ]]> \"dd.bin\"", {"alt.binaries.a"}, {{7, 5, "<q&r@x>"}}});
    const QByteArray written = writeNzb(document);
    EXPECT_TRUE(written.contains("<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.1//EN\""));
    EXPECT_TRUE(written.contains("xmlns=\"http://www.newzbin.com/DTD/2003/nzb\""));
    const NzbRead read = readNzb(written);
    ASSERT_TRUE(read.document) << read.refusal.toStdString();
    EXPECT_EQ(*read.document, document);
}

TEST(NzbFile, RefusesWhatIsNoSoundNzbAndSaysWhereAndWhy)
{
    // Fully expanded, c would be 10 times 10 times 10 letters, only 1000. The refusal therefore
    // has to come from the entities being declared, not from the size they reach.
    const QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE nzb [\n <!ENTITY a \"aaaaaaaaaa\">\n"
                            " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                            "]>\n<nzb><file subject=\"&c;\"/></nzb>\n";
    const QByteArray external = "<?xml version=\"1.0\"?>\n<!DOCTYPE nzb [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                                "<nzb><file subject=\"&x;\"/></nzb>\n";
    // Patterns match anywhere in the refusal unless anchored. Column 35 is the end of the wrong
    // closing tag: 3 blanks, 20 characters of opening tag, 3 of id and 9 of closing tag. The long
    // id has 249 letters, which the angle brackets bring to 251, just over the limit of 250. 2^31
    // is one more than the highest segment number allowed.
    const struct {
        const char* name;
        QByteArray content;
        const char* refusal;  // a pattern of the reason
    } cases[] = {
        {"empty", "  \n", "^The file is empty$"},
        {"malformed", nzbWith("   <segment number=\"1\">a@x</segmnt>\n"), "not well-formed XML .* at line 7, column 35$"},
        {"other root", "<?xml version=\"1.0\"?>\n<html><body/></html>", "root element is <html>.* at line 2"},
        {"billion laughs", bomb, "declares entities"},
        {"external entity", external, "declares entities"},
        {"undeclared entity", nzbWith("   <segment number=\"1\">&foo;@x</segment>\n"), "foo"},
        {"number 2^63", nzbWith("   <segment number=\"9223372036854775808\">a@x</segment>\n"),
         "segment number \"9223372036854775808\" is not a number from 1 to 2147483647 at line 7"},
        {"number 2^31", nzbWith("   <segment number=\"2147483648\">a@x</segment>\n"), "segment number"},
        {"number 0", nzbWith("   <segment number=\"0\">a@x</segment>\n"), "segment number"},
        {"no number", nzbWith("   <segment>a@x</segment>\n"), "segment number"},
        {"negative size", nzbWith("   <segment number=\"1\" bytes=\"-4\">a@x</segment>\n"), "size"},
        {"blank in id", nzbWith("   <segment number=\"1\">a b@x</segment>\n"), "message-id \"&lt;a b@x&gt;\""},
        {"control in id", nzbWith("   <segment number=\"1\">a&#9;b@x</segment>\n"), "message-id"},
        {"long id", nzbWith("   <segment number=\"1\">" + QByteArray(249, 'a') + "</segment>\n"), "250 bytes"},
        {"no segment", nzbWith(""), "lists no segment"},
        {"no file", Doctype + "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\"/>", "lists no file"},
    };
    for (const auto& c : cases) {
        const QString refusal = refusalOf(c.content);
        EXPECT_TRUE(QRegularExpression(c.refusal).match(refusal).hasMatch()) << c.name << ": " << refusal.toStdString();
    }
}

TEST(NzbFile, ReadsAHundredThousandSegments)
{
    QByteArray segments;
    // Counting down hands the reader the numbers in reverse. Size, number and id are all made from
    // n, so the first and last segments show whether the three stayed together in sorting.
    for (int n = 100000; n >= 1; --n)
        segments += "<segment bytes=\"" + QByteArray::number(n) + "\" number=\"" + QByteArray::number(n) + "\">part"
                    + QByteArray::number(n) + "@big</segment>\n";
    const NzbRead read = readNzb(nzbWith(segments));
    ASSERT_TRUE(read.document) << read.refusal.toStdString();
    const QList<NzbSegment>& read_segments = read.document->files.first().segments;
    ASSERT_EQ(read_segments.size(), 100000);
    EXPECT_EQ(read_segments.first(), (NzbSegment{1, 1, "<part1@big>"}));
    EXPECT_EQ(read_segments.last(), (NzbSegment{100000, 100000, "<part100000@big>"}));
}
