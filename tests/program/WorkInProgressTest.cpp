// A command that would touch what a running operation works on is refused,
// leaves the data as it was and says why; nothing running, it runs.

#include "decode/UuEncode.h"
#include "support/ArticlesBed.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;
using tolvane::testing::ArticlesBed;
using tolvane::testing::sampleBytes;
using tolvane::testing::uuencode;

namespace {

// Flagged A, unflagged B with parts missing, unflagged C; two groups; one working file.
struct Bed : ArticlesBed {
    Bed()
    {
        // The rows are chosen so that each purge and flag command finds something to change;
        // otherwise a command that ran could not be told from one that was refused.
        add({{"A", true, "alt.test", 1, "Y"}, {"B", false, "alt.test", 2, "N"}, {"C", true, "alt.test", 3, "N"}});
        const QDateTime added = QDateTime::currentDateTime();
        p().groups.add(QStringLiteral("alt.test"), true, added);
        p().groups.add(QStringLiteral("alt.other"), false, added);
        Settings& settings = p().settings;
        settings.DataFileLoc = t.home.path() + QStringLiteral("/data");
        settings.BinaryFileLoc = t.home.path() + QStringLiteral("/bin");
        QDir().mkpath(settings.DataFileLoc);
        QDir().mkpath(settings.BinaryFileLoc);
        // The folders must exist by now, since post() writes straight into DataFileLoc.
        post(QStringLiteral("in1.uue"), "one.jpg");
        p().filterEngine.FillFilterList();
        // Answers prepared ahead let the two commands that ask a question run without a user. The
        // mask matches alt.other and leaves alt.test.
        t.prompter.replies = {QStringLiteral("alt.o*")};                // Purge Some NewsGroups' mask
        t.prompter.answers = {Prompter::Answer::Yes};                   // Purge All NewsGroups' question
    }
    // Puts one uuencoded working file where the decoder looks for it. The fatal assertion has to
    // sit in a void function like this one, as gtest does not allow it in a constructor.
    void post(const QString& uueName, const QByteArray& fileName)
    {
        QFile file(p().settings.DataFileLoc + u'/' + uueName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(uuencode(sampleBytes(500), fileName, {"\r\n"}));
    }
    // Every row with its mark, the groups, the decoded files and the working files.
    QStringList data()
    {
        // Flattens all the commands can change into one list, so a single comparison shows both
        // that a refused command left everything alone and that one that ran changed something.
        QStringList all;
        for (const QString& subject : subjects())
            all << subject + u'=' + download(subject);
        all << QStringLiteral("groups %1").arg(p().groups.count());
        all << QStringLiteral("binaries %1").arg(p().binaries.count());
        all << QDir(p().settings.DataFileLoc).entryList(QDir::Files);
        return all;
    }
};

struct Command {
    // Matched by text against the `refused` lists below; a name spelled differently there would
    // count as not refused.
    const char* name;
    // The second half of the refusal, after the semicolon.
    const char* notRun;
    // The outcome, for the commands that return one.
    std::function<std::optional<Outcome>(Program&)> run;
};

const Command Commands[] = {
    {"PurgeArticles", "Purge All Articles was not run", [](Program& p) { return p.maintenance.PurgeArticles(); }},
    {"PurgeUnflagged", "Purge All Unflagged Articles was not run",
     [](Program& p) { return p.maintenance.PurgeUnflagged(); }},
    {"MultiSensePurge", "Purge Articles with Missing Parts was not run",
     [](Program& p) { return p.maintenance.MultiSensePurge(); }},
    {"PurgeNewsMask", "Purge Some NewsGroups was not run", [](Program& p) { return p.maintenance.PurgeNewsMask(); }},
    {"PurgeNewsList", "Purge All NewsGroups was not run", [](Program& p) { return p.maintenance.PurgeNewsList(); }},
    {"DecodeAll", "Decode All Binaries was not run", [](Program& p) { return p.decoder.mnuDecodeNow_Click(); }},
    {"Compact", "Compact Databases was not run", [](Program& p) { return p.maintenance.mnuCompact_Click(); }},
    {"DeleteFlagged", "Delete Selected Articles was not run",
     [](Program& p) {
         p.articleCommands.mnuPopDeleteArticles_Click({0});
         return std::nullopt;
     }},
    {"UnflagFlagged", "Unflag Selected Articles was not run",
     [](Program& p) {
         // Row 0 has to be the flagged A here, since unflagging any other row would leave data()
         // unchanged.
         p.articleCommands.mnuUnflagSelArticles_Click({0});
         return std::nullopt;
     }},
    {"UnflagAll", "Unflag All Articles was not run",
     [](Program& p) {
         p.articleCommands.mnuPurgeFlags_Click();
         return std::nullopt;
     }},
};

struct Running {
    const char* name;
    // The first half of the refusal, after "Please wait: ".
    const char* whileRunning;
    // Runs `inside` while the operation runs.
    std::function<void(Bed&, const std::function<void()>& inside)> during;
    QStringList refused;  // the commands it refuses
};

std::function<void(Bed&, const std::function<void()>&)> online(Operation operation)
{
    // The operation is captured by value because the returned function is called long after
    // online() has returned. No retrieval takes place: the connection is just marked as busy with
    // the operation for as long as `inside` runs.
    return [operation](Bed& bed, const std::function<void()>& inside) {
        const RunningOperation running(bed.p().connection.ActiveOperation, operation);
        inside();
    };
}

// A full decoding run lets the event loop run between its files: the command comes then.
void betweenDecodedFiles(Bed& bed, const std::function<void()>& inside)
{
    // With in1.uue from the bed this makes two files, so there is a gap between them in which the
    // command can come.
    bed.post(QStringLiteral("in2.uue"), "two.jpg");
    bool came = false;
    // A zero timer fires when the event loop next runs, which is inside decodeWorkingFiles. The
    // captures by reference hold because that call returns only after the run.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(bed.p().decoder.isRunning());
        inside();
        came = true;
    });
    bed.p().decoder.decodeWorkingFiles(DecodeMode::FullRun, QString());
    // Had the timer not fired, the command would not have run and the comparisons in the test
    // would say nothing.
    EXPECT_TRUE(came);
}

// These lists must stay above Operations: constants of one file are initialised from top to
// bottom, and Operations adds them together.
const QStringList ArticleWork{"PurgeArticles", "PurgeUnflagged", "MultiSensePurge"};
const QStringList GroupWork{"PurgeNewsMask", "PurgeNewsList"};
const QStringList FlagWork{"DeleteFlagged", "UnflagFlagged", "UnflagAll"};

// Which commands are refused follows from the data they touch. Retrieving bodies works on flagged
// articles, so PurgeUnflagged may run then, while the batch refuses all ten commands. Compact is
// refused by every operation but "nothing".
const Running Operations[] = {
    {"nothing", "", [](Bed&, const std::function<void()>& inside) { inside(); }, {}},
    {"headers", "new headers are being retrieved", online(Operation::Headers),
     ArticleWork + GroupWork + QStringList{"Compact"}},
    {"bodies", "flagged articles are being retrieved", online(Operation::Bodies),
     QStringList{"PurgeArticles", "MultiSensePurge", "DecodeAll", "Compact"} + FlagWork},
    {"newsgroups", "the newsgroup list is being retrieved", online(Operation::NewsgroupList),
     GroupWork + QStringList{"Compact"}},
    {"batch", "the batch is running", online(Operation::Batch),
     ArticleWork + GroupWork + FlagWork + QStringList{"DecodeAll", "Compact"}},
    {"decoding", "binaries are being decoded", betweenDecodedFiles, {"DecodeAll", "Compact"}},
};

}  // namespace

TEST(WorkInProgress, ACommandThatTouchesTheRunningOperationsDataIsRefusedAndSaysWhy)
{
    for (const Running& operation : Operations) {
        for (const Command& command : Commands) {
            SCOPED_TRACE(std::string(command.name) + " while " + operation.name + " runs");
            const bool refused = operation.refused.contains(QString::fromLatin1(command.name));
            // A fresh bed for each pair, since a command that runs changes the rows, groups or
            // files the next one would need.
            Bed bed;
            QStringList before, after;
            QString told;
            std::optional<Outcome> outcome;
            operation.during(bed, [&] {
                // Emptied so that the text read afterwards comes from this command and not from
                // the operation around it.
                bed.p().status.setCurrentStatus(QString());
                // Taken inside the operation, as a decoding run changes files and rows by itself;
                // only the command's own effect may lie between the two snapshots.
                before = bed.data();
                outcome = command.run(bed.p());
                after = bed.data();
                told = bed.p().status.statusLine();
            });
            // For example "Please wait: new headers are being retrieved; Compact Databases was not
            // run."
            const QString why = QStringLiteral("Please wait: %1; %2.").arg(operation.whileRunning, command.notRun);
            if (refused) {
                EXPECT_EQ(after, before);
                EXPECT_EQ(told, why);
                // The flag commands return no Outcome, so for them the status line and the data
                // are the only evidence.
                if (outcome) {
                    EXPECT_EQ(outcome->end, Outcome::End::Failed);
                    EXPECT_EQ(outcome->reasons, QStringList{why});
                }
            } else {
                EXPECT_FALSE(told.startsWith(QStringLiteral("Please wait"))) << told.toStdString();
                if (outcome) {
                    EXPECT_TRUE(outcome->done()) << outcome->reasons.join(u' ').toStdString();
                }
                // Compaction changes no row; every other command does.
                if (QLatin1String(command.name) != QLatin1String("Compact")) {
                    EXPECT_NE(after, before);
                }
            }
        }
    }
}

// The marks of local work: a purge and a compaction refuse what would run inside them.
TEST(WorkInProgress, LocalWorkMarkedRunningRefusesWhatTouchesItsData)
{
    Bed bed;
    {
        // The mark lasts as long as this object, so the braces end the purge before the next one
        // begins.
        const WorkInProgress::Running purging(bed.p().work, WorkInProgress::Work::PurgeNewsList);
        // Asking for a refusal also writes the reason to the status line, which the next check
        // reads.
        EXPECT_TRUE(bed.p().work.refusal(WorkInProgress::Work::EditGroups));
        EXPECT_EQ(bed.p().status.statusLine(),
                  "Please wait: newsgroups are being purged; the change to the NewsGroups table was not made.");
        // A purge of newsgroups does not touch the decoded files, so a change to them may go
        // ahead.
        EXPECT_FALSE(bed.p().work.refusal(WorkInProgress::Work::EditBinaries));
    }
    {
        const WorkInProgress::Running filtering(bed.p().work, WorkInProgress::Work::ApplyFilter);
        EXPECT_TRUE(bed.p().work.refusal(WorkInProgress::Work::UnflagAll));
    }
    // Both marks have ended with their blocks, so nothing stands in the way of a compaction any
    // more.
    EXPECT_FALSE(bed.p().work.refusal(WorkInProgress::Work::Compact));
}
