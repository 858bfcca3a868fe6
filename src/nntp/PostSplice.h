#pragma once

#include "nntp/FetchPlan.h"
#include "nntp/WorkingFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tolvane {

// Puts bodies that came later into a fetched post at their parts' places. A
// post in memory takes them into its data; a working file is written anew
// beside the old one, copying it up to each place, and then takes its name,
// so that a stop or a failure leaves the old file as it was. Bodies are put in
// the order of their parts.
class PostSplice {
public:
    PostSplice(PostReport& report, const QList<qint64>& starts, const QString& dataFolder);
    ~PostSplice();
    PostSplice(const PostSplice&) = delete;
    PostSplice& operator=(const PostSplice&) = delete;

    // `body`: its data lines, each ended by CR LF. A failure to write is thrown.
    void put(int part, const QByteArray& body);
    // Everything put is in the post now.
    void commit();

private:
    void copyUpTo(qint64 at);

    PostReport& report_;
    const QList<qint64>& starts_;
    QString path_;      // the working file, when the post went there
    QFile old_;
    WorkingFile new_;
    qint64 copied_ = 0;  // of the old file, into the new one
    qint64 added_ = 0;   // bytes put into the data in memory so far
};

}  // namespace tolvane
