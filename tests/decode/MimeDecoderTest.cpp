/*
 * Builds posts as raw header fields and bodies, runs MimeDecoder over them, and compares the files
 * it writes, their names and the damage it reports with the data that was encoded. The helpers at
 * the top make the bytes and their wire form. MimePlace owns the directory a decode works in and
 * reads the results back, so it must still be alive when a test looks at its files. Tables of
 * cases take a new MimePlace for each decoded row, which keeps the output of one row out of the
 * next. The last tests also ask holdsMime whether a post is worth decoding at all.
 */
#include "decode/MimeDecoder.h"
#include "decode/TestFiles.h"
#include "support/QtPrinters.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

// Every byte value, then more: what an attachment may hold.
QByteArray binaryData(int size)
{
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(char(i < 256 ? i : (i * 7919 + i / 13) & 0xff));
    return data;
}

// base64 in lines of 76 characters, each ended by CR LF, as a mail program sends it.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray coded = data.toBase64();
    QByteArray lines;
    // 76 is a multiple of four, so no group of four characters is split between lines. 5000 bytes
    // give 6668 characters: 87 full lines and a last one of 56, for which mid() returns just what
    // is left. Empty data gives no line at all.
    for (qsizetype at = 0; at < coded.size(); at += 76)
        lines += coded.mid(at, 76) + "\r\n";
    return lines;
}

// join() puts line ends only between the items, so the last one is added here. An empty last item
// therefore gives a blank line: {"a", ""} becomes "a", CR LF, CR LF, which is how the tests end a
// part's fields.
QByteArray crlf(const QList<QByteArray>& lines)
{
    return lines.join("\r\n") + "\r\n";
}

// The input lies beside the output directory, not in it, so a listing of out() shows only what the
// decoder left there. The directory and all in it go when the object is destroyed.
struct MimePlace {
    QString in() const { return root.path() + QStringLiteral("/in.uue"); }
    QString out() const { return root.path() + QStringLiteral("/out"); }

    // The post decoded from its working file, or from memory.
    QList<MimeDecoder::File> decode(const QByteArray& body, const QByteArray& fields = {}, bool fromFile = true)
    {
        QDir().mkpath(out());
        const MimeDecoder::Target target{out(), QString(), QStringLiteral("fallback.bin")};
        MimeDecoder decoder;
        // From memory no input file is written; both ways share the target and the fields, so
        // their results can be compared directly.
        if (!fromFile)
            return decoder.decode(QByteArrayView(body), fields, target);
        writeFile(in(), body);
        return decoder.decode(in(), fields, target);
    }
    QByteArray file(const QString& name) const { return readAll(out() + u'/' + name); }

    QTemporaryDir root;
};

// Each field ends in CR LF and no blank line follows, since the fields are handed over apart from
// the body. Tests that use them look for their result under data.bin.
const QByteArray Base64Fields = "MIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
                                "Content-Transfer-Encoding: base64\r\n"
                                "Content-Disposition: attachment; filename=\"data.bin\"\r\n";

TEST(MimeDecoder, ASinglePartBase64PostGivesItsFileByteForByte)
{
    const QByteArray data = binaryData(5000);
    for (const bool fromFile : {true, false}) {
        MimePlace place;
        const QList<MimeDecoder::File> files = place.decode(base64Lines(data), Base64Fields, fromFile);
        // ASSERT, not EXPECT: files[0] is read next, and an empty list must end the test before
        // that.
        ASSERT_EQ(files.size(), 1) << fromFile;
        EXPECT_TRUE(files[0].whole()) << files[0].damage.toStdString();
        EXPECT_EQ(files[0].path, place.out() + QStringLiteral("/data.bin"));
        EXPECT_EQ(place.file(QStringLiteral("data.bin")), data);
        EXPECT_EQ(everything(place.out()), QStringList{QStringLiteral("data.bin")});  // no temporary file left
    }
}

TEST(MimeDecoder, TheFileNameComesFromTheDispositionElseTheTypeElseTheFallback)
{
    struct Case {
        QByteArray type;
        QByteArray disposition;
        QString name;
    };
    // The first two rows differ only in the disposition's filename, which wins over the type's
    // name when both are there. The starred forms carry a charset and percent escapes; with *0*
    // and *1 the pieces are joined in order, the second taken literally. Between two encoded words
    // the blank is dropped, while an underscore inside a Q word is a space, hence "März 2024.jpg".
    // Of a path only the last component stays, with slashes or backslashes, and ".." leaves no
    // usable name, so the fallback is taken.
    const Case cases[] = {
        {"image/jpeg; name=\"type.jpg\"", "attachment; filename=\"given.jpg\"", "given.jpg"},
        {"image/jpeg; name=\"type.jpg\"", "attachment", "type.jpg"},
        {"image/jpeg; name=type.jpg", "", "type.jpg"},
        {"image/jpeg", "attachment; filename=plain.jpg; size=3", "plain.jpg"},
        {"image/jpeg", "attachment; filename=\"with \\\"quotes\\\" in.jpg\"", "with \"quotes\" in.jpg"},
        {"image/jpeg", "attachment; filename*=UTF-8''%E2%82%AC%20price.jpg", u"\u20ac price.jpg"_qs},
        {"image/jpeg", "attachment; filename*=iso-8859-1'de'M%E4rz.jpg", u"M\u00e4rz.jpg"_qs},
        {"image/jpeg", "attachment; filename*0*=UTF-8''%C3%A5ngstr; filename*1=\"om.jpg\"", u"\u00e5ngstrom.jpg"_qs},
        {"image/jpeg", "attachment; filename=\"=?UTF-8?B?w6VuZ3N0cm9tLmpwZw==?=\"", u"\u00e5ngstrom.jpg"_qs},
        {"image/jpeg; name=\"=?iso-8859-1?Q?M=E4rz_2024?= =?utf-8?q?.jpg?=\"", "", u"M\u00e4rz 2024.jpg"_qs},
        {"image/jpeg", "attachment; filename=\"../../x.jpg\"", "x.jpg"},
        {"image/jpeg", "attachment; filename=\"/etc/passwd\"", "passwd"},
        {"image/jpeg", "attachment; filename=\"C:\\\\x\\\\y.jpg\"", "y.jpg"},
        {"image/jpeg", "attachment; filename=\"..\"", "fallback.bin"},
        {"image/jpeg", "inline", "fallback.bin"},
        {"application/octet-stream", "", "fallback.bin"},
    };
    for (const Case& c : cases) {
        MimePlace place;
        QByteArray fields = "MIME-Version: 1.0\r\nContent-Type: " + c.type + "\r\n"
                            "Content-Transfer-Encoding: base64\r\n";
        // An empty disposition stands for a post without that field, not for a field with an empty
        // value.
        if (!c.disposition.isEmpty())
            fields += "Content-Disposition: " + c.disposition + "\r\n";
        const QList<MimeDecoder::File> files = place.decode(base64Lines("picture"), fields);
        ASSERT_EQ(files.size(), 1) << c.disposition.constData();
        EXPECT_EQ(files[0].name, c.name) << c.disposition.constData();
        EXPECT_EQ(place.file(c.name), "picture") << c.disposition.constData();
    }
}

// A multipart message: the text part is passed over; each attachment, in
// base64 or quoted-printable, in a nested multipart too, becomes its file.
TEST(MimeDecoder, AMultipartMessageGivesEachAttachment)
{
    const QByteArray picture = binaryData(3000);
    // The boundary stands on a folded continuation line and holds an equals sign, so it has to be
    // quoted.
    const QByteArray fields = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n"
                              " boundary=\"outer=_1\"\r\n";
    // Both text parts of the nested multipart have no name and give no file, whereas notes.txt is
    // text/plain too but counts as an attachment because its type carries a name. The empty last
    // item of the first crlf() ends the picture's fields, so the base64 lines that follow are its
    // body. The text before the first boundary and the epilogue after the last belong to no part.
    const QByteArray body = crlf({"This is a multi-part message in MIME format.", "", "--outer=_1",
                                  "Content-Type: multipart/alternative; boundary=inner", "", "--inner",
                                  "Content-Type: text/plain; charset=us-ascii", "", "Two files for you.",
                                  "--inner", "Content-Type: text/html", "", "<p>Two files</p>", "--inner--",
                                  "", "--outer=_1", "Content-Type: image/png; name=\"pic.png\"",
                                  "Content-Transfer-Encoding: base64", "Content-Disposition: attachment", ""})
                            + base64Lines(picture)
                            + crlf({"", "--outer=_1", "Content-Type: text/plain; name=\"notes.txt\"",
                                    "Content-Transfer-Encoding: quoted-printable", "", "caf=C3=A9 =3D 1   ",
                                    "a long line that goes =", "on here", "", "--outer=_1--", "epilogue"});
    MimePlace place;
    const QList<MimeDecoder::File> files = place.decode(body, fields);
    ASSERT_EQ(files.size(), 2);
    // Files come in the order of their parts in the message.
    EXPECT_EQ(files[0].name, "pic.png");
    EXPECT_EQ(files[1].name, "notes.txt");
    EXPECT_TRUE(files[0].whole() && files[1].whole()) << files[0].damage.toStdString() << files[1].damage.toStdString();
    EXPECT_EQ(place.file(QStringLiteral("pic.png")), picture);
    // Hard line breaks are line feeds; the one before the boundary belongs to it.
    EXPECT_EQ(place.file(QStringLiteral("notes.txt")), "caf\xc3\xa9 = 1\na long line that goes on here\n");
}

TEST(MimeDecoder, QuotedPrintableKeepsWhatItsEscapesSayAndASoftBreakAtTheEndEndsTheFile)
{
    const QByteArray fields = "MIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=q.bin\r\n"
                              "Content-Transfer-Encoding: quoted-printable\r\n";
    struct Case {
        QByteArray body;
        QByteArray data;
    };
    // The length 15 is given because the data holds a zero byte, at which a plain literal would be
    // cut: 11 characters, CR, LF, zero and 0xff. An escaped =0D=0A stays CR LF, while a real line
    // break becomes one line feed. "=ZZ" and "=4 " are no escapes and stay as text; lower-case
    // "=3d" is one. In "joined =", "=", "end=" each soft break vanishes, the last one too, so no
    // line feed ends the file. Blanks before a line end are dropped, even after 70000 characters
    // and an escape.
    const Case cases[] = {
        {crlf({"no line end=0D=0A=00=FF="}), QByteArray("no line end\r\n\0\xff", 15)},
        {crlf({"two", "lines"}), "two\nlines\n"},
        {crlf({"=ZZ and =4 stay", "x=3d"}), "=ZZ and =4 stay\nx=\n"},
        {crlf({"joined =", "=", "end="}), "joined end"},
        {"the last line without its line feed=", "the last line without its line feed"},
        {"ends  \r\nhere", "ends\nhere\n"},  // on the wire every line has its end
        {QByteArray(70000, 'a') + "=41  \r\n", QByteArray(70000, 'a') + "A\n"},
    };
    for (const Case& c : cases) {
        MimePlace place;
        const QList<MimeDecoder::File> files = place.decode(c.body, fields);
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0].whole());
        EXPECT_EQ(place.file(QStringLiteral("q.bin")), c.data) << c.body.constData();
    }
}

// A line longer than any piece read, a percent of the file after another.
TEST(MimeDecoder, Base64OnOneLongLineIsDecodedWhole)
{
    // 300000 is divisible by three, so the text is exactly 400000 characters without padding.
    const QByteArray data = binaryData(300000);
    for (const bool fromFile : {true, false}) {
        MimePlace place;
        // The setup of MimePlace::decode is repeated here because that method makes its own
        // decoder, and this test must set progress on the decoder before it runs.
        QDir().mkpath(place.out());
        writeFile(place.in(), data.toBase64());  // no line break at all
        MimeDecoder decoder;
        QList<int> told;
        decoder.progress = [&](int percent) { told << percent; };
        const MimeDecoder::Target target{place.out(), QString(), QStringLiteral("fallback.bin")};
        // The view passed below does not own its bytes; coded keeps them alive during the decode.
        const QByteArray coded = data.toBase64();
        const QList<MimeDecoder::File> files = fromFile ? decoder.decode(place.in(), Base64Fields, target)
                                                        : decoder.decode(QByteArrayView(coded), Base64Fields, target);
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0].whole()) << files[0].damage.toStdString();
        // Compared inside EXPECT_TRUE, so that a mismatch reports fromFile and not the whole
        // contents.
        EXPECT_TRUE(place.file(QStringLiteral("data.bin")) == data) << fromFile;
        if (fromFile) {
            ASSERT_FALSE(told.isEmpty());
            EXPECT_EQ(told.last(), 100);
            // Sorted and without duplicates together mean that the percentages strictly rise, up
            // to the 100 checked above.
            EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
            EXPECT_EQ(QSet<int>(told.begin(), told.end()).size(), told.size()) << "each percent once";
        }
    }
}

// Characters outside the alphabet are ignored; a line of text among the data is passed over whole.
TEST(MimeDecoder, Base64TextLinesAndBlanksAmongTheDataAreSkipped)
{
    const QByteArray data = binaryData(1000);
    // Splitting at the line feed leaves a CR on each line and an empty item at the end; the
    // inserted lines carry their own CR to match.
    QList<QByteArray> lines = base64Lines(data).split('\n');
    // Its letters belong to the base64 alphabet, so dropping only the commas and the full stop
    // would let the rest decode into stray bytes.
    lines.insert(3, "This line is no base64, it has commas.\r");
    lines.insert(6, "   \t\r");
    // After the two insertions this is the line that was at index 6. It is real data, so only its
    // blanks may be skipped.
    lines[8] = "  " + lines[8].insert(20, "  ");
    lines.append("-- ");
    // Five letters of the alphabet, which would count as an unfinished group if the padding had
    // not already ended the data.
    lines.append("Enjoy");  // after the padding
    MimePlace place;
    const QList<MimeDecoder::File> files = place.decode(lines.join('\n'), Base64Fields);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].whole()) << files[0].damage.toStdString();
    EXPECT_EQ(place.file(QStringLiteral("data.bin")), data);
}

// A damaged part keeps what came under a name no one takes for the file; the whole ones are whole.
TEST(MimeDecoder, APartWhoseDataCannotBeWholeIsKeptApart)
{
    // The fields of the second part are left open: each case's rest begins with its transfer
    // encoding and goes on to its data.
    const QByteArray head = crlf({"--b", "Content-Type: application/zip; name=first.zip",
                                  "Content-Transfer-Encoding: base64", "", "Zmlyc3Q=", "--b",
                                  "Content-Type: application/zip; name=second.zip"});
    struct Case {
        QByteArray rest;
        QString damage;
        QByteArray kept;  // empty: nothing
    };
    // Four characters carry three bytes. Seven leave a group of three, which still yields two
    // bytes: "secon". Six leave two, for one byte: "seco". Five leave one, which yields nothing:
    // "sec". One "=" after two characters is too few, and any after a full group is too many. In
    // the first case all the data came, yet without a closing boundary the part cannot be known to
    // be whole.
    const Case cases[] = {
        {crlf({"Content-Transfer-Encoding: base64", "", "c2Vjb25k"}), "its closing boundary never came", "second"},
        {crlf({"Content-Transfer-Encoding: base64", "", "c2Vjb25", "--b--"}), "inside a group of four", "secon"},
        {crlf({"Content-Transfer-Encoding: base64", "", "c2Vjb2", "--b--"}), "inside a group of four", "seco"},
        {crlf({"Content-Transfer-Encoding: base64", "", "c2Vjb", "--b--"}), "inside a group of four", "sec"},
        {crlf({"Content-Transfer-Encoding: base64", "", "c2Vjb2=", "--b--"}), "padding does not fit", "seco"},
        {crlf({"Content-Transfer-Encoding: base64", "", "c2Vjb25k==", "--b--"}), "padding does not fit", "second"},
        {crlf({"Content-Transfer-Encoding: x-gzip64", "", "H4sI", "--b--"}), "x-gzip64", ""},
    };
    const QByteArray fields = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n";
    for (const Case& c : cases) {
        MimePlace place;
        const QList<MimeDecoder::File> files = place.decode(head + c.rest, fields);
        // The damaged part is listed as well, even when nothing of it was kept; then its path is
        // empty and its damage names the unknown encoding.
        ASSERT_EQ(files.size(), 2) << c.rest.constData();
        EXPECT_TRUE(files[0].whole());
        EXPECT_EQ(place.file(QStringLiteral("first.zip")), "first");
        EXPECT_TRUE(files[1].damage.contains(c.damage)) << files[1].damage.toStdString();
        EXPECT_EQ(files[1].path.isEmpty(), c.kept.isEmpty());
        QStringList left{QStringLiteral("first.zip")};
        if (!c.kept.isEmpty()) {
            EXPECT_EQ(place.file(QStringLiteral("second.zip.damaged")), c.kept);
            left << QStringLiteral("second.zip.damaged");
        }
        // The exact listing also shows that no second.zip lies there under its plain name.
        EXPECT_EQ(everything(place.out()), left) << c.rest.constData();
    }
}

TEST(MimeDecoder, AMultipartWithoutAttachmentGivesNothing)
{
    MimePlace place;
    const QByteArray fields = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n";
    // The coded text part shows that a transfer encoding alone does not make a part of a multipart
    // an attachment. The second part has a blank line right after its boundary, so it has no
    // fields.
    const QByteArray body = crlf({"--b", "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable",
                                  "", "Only text=2E", "--b", "", "A part without fields is text too.", "--b--"});
    EXPECT_TRUE(place.decode(body, fields).isEmpty());
    EXPECT_TRUE(everything(place.out()).isEmpty());
}

// A post whose header was not kept: the MIME fields at the top of its body stand for it.
TEST(MimeDecoder, FieldsAtTheTopOfTheBodyStandForTheHeader)
{
    // The name stands on a line folded with a tab, and the blank line after the fields is where
    // the data begins.
    const QByteArray body = "MIME-Version: 1.0\r\nContent-Type: image/gif;\r\n\tname=\"top.gif\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\n"
                            + base64Lines("GIF89a...");
    MimePlace place;
    writeFile(place.in(), body);
    EXPECT_TRUE(MimeDecoder::holdsMime(place.in(), {}));
    // Given fields that speak of plain text do not hide the MIME fields at the top of the body.
    EXPECT_TRUE(MimeDecoder::holdsMime(QByteArrayView(body), "Content-Type: text/plain\r\n"));
    const QList<MimeDecoder::File> files = place.decode(body);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(place.file(QStringLiteral("top.gif")), "GIF89a...");
}

TEST(MimeDecoder, OnlyCodedDataIsMime)
{
    struct Case {
        QByteArray fields;
        QByteArray body;
        bool mime;
    };
    // A multipart type or a base64 or quoted-printable encoding is enough, in either letter case
    // and without a MIME-Version. 8bit is no coding to undo. Fields in the body count only from
    // its very first line, so those after "Hello" are text, and at the top too they must announce
    // coded data.
    const Case cases[] = {
        {"MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=x\r\n", "--x\r\n", true},
        {"Content-Transfer-Encoding: Base64\r\n", "QUJD\r\n", true},
        {"Content-Transfer-Encoding: quoted-printable\r\n", "a=3D\r\n", true},
        {"MIME-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n", "Hello\r\n", false},
        {{}, "Hello\r\nContent-Type: multipart/mixed; boundary=x\r\n", false},
        {{}, "Content-Type: text/plain\r\n\r\nHello\r\n", false},
        {{}, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MimeDecoder::holdsMime(QByteArrayView(c.body), c.fields), c.mime) << c.fields.constData();
}

}  // namespace
