/*
 * Builds a ready-to-run batch command: the constructor stores the folders and the server's port as
 * settings, and a test then adds article rows and scripts the server's replies before it starts
 * the run. Rows and replies are tied together by the article number alone, since the subject, the
 * HEAD and BODY commands and the picture's text are all made from it. What the run prints collects
 * in two strings, which can be shown when a check fails.
 */
#pragma once

// tolvane-batch's run on a program whose settings file points at the scripted
// news server, the group alt.test and its single-part pictures p<N>.jpg.
#include "batch/HeadlessRun.h"
#include "db/Sql.h"
#include "decode/UuEncode.h"
#include "support/OnlineBed.h"

#include <QTextStream>

namespace tolvane::testing {

struct CommandBed {
    CommandBed()
    {
        const QString folder = p.settings.programFolder();
        bed.t.storeSetting("DataFileLoc", folder + "/Data");
        bed.t.storeSetting("BinaryFileLoc", folder + "/Binaries");
        bed.t.storeSetting("LastHost", "127.0.0.1");
        bed.t.storeSetting("NNTPPort", QString::number(bed.server.port()));
        bed.t.storeSetting("Connections", "1");  // the commands in one conversation, in order
        bed.t.storeSetting("LineMinimum", "0");
        bed.t.storeSetting("AutoDecode", "0");
    }

    static QByteArray subject(qint64 n) { return "Picture p" + QByteArray::number(n) + ".jpg (1/1)"; }
    // The body of article n: a uuencoded picture.
    static QList<QByteArray> uuBody(qint64 n)
    {
        QList<QByteArray> body{"begin 644 p" + QByteArray::number(n) + ".jpg"};
        for (const QByteArray& line : uuLines("picture number " + QByteArray::number(n)))
            body.append(line.trimmed());
        body.append("end");
        return body;
    }

    // Article n of alt.test in the table, as a filter left it.
    void flaggedRow(qint64 n, const char* download = "Y")
    {
        // The subject is built by the same function that serveHead uses, so row and HEAD reply
        // agree for the same n. Lines and ByteSize are fixed figures, not measured from uuBody.
        // With a download other than "Y" the row is stored but flagged() does not count it.
        sql::exec(p.databases.ArticlesDb(),
                  "INSERT INTO Articles (NewsGroup, Subject, ArticleNumber, Download, Lines, AllParts, ByteSize) "
                  "VALUES ('alt.test', ?, ?, ?, 10, 1, 500)",
                  {QString::fromLatin1(subject(n)), n, QString::fromLatin1(download)});
    }
    void serveHead(qint64 n)
    {
        const QByteArray number = QByteArray::number(n);
        bed.server.on("HEAD " + number, ScriptedNntpServer::multiLine("221 " + number + " <" + number + "@x> head",
                                                                      {"From: a@b", "Subject: " + subject(n)}));
    }
    void serve(qint64 n, const QList<QByteArray>& body)
    {
        // Scripts both replies for the article: for n = 3, "HEAD 3" is answered with 221 and "BODY
        // 3" with 222, both carrying the id <3@x>.
        serveHead(n);
        const QByteArray number = QByteArray::number(n);
        bed.server.on("BODY " + number,
                      ScriptedNntpServer::multiLine("222 " + number + " <" + number + "@x> body", body));
    }
    void serve(qint64 n) { serve(n, uuBody(n)); }

    qint64 flagged()
    {
        return bed.value(Databases::Articles, "SELECT COUNT(*) FROM Articles WHERE Download = 'Y'").toLongLong();
    }
    std::string shown() const { return ("stdout:\n" + out + "stderr:\n" + err).toStdString(); }

    // Members are initialised in the order they are declared, so this order matters: p refers into
    // bed, the streams write into the strings, and run is given p and both streams. Moving one
    // above what it uses would hand over something not yet constructed.
    OnlineBed bed;
    Program& p = bed.p();
    QString out;
    QString err;
    QTextStream outStream{&out};
    QTextStream errStream{&err};
    HeadlessRun run{p, bed.t.noDialUp, outStream, errStream};
};

}  // namespace tolvane::testing
