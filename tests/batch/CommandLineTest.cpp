#include "batch/CommandLine.h"
#include "batch/HeadlessRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using Step = BatchCommand::Step;

namespace {

CommandLine parse(QStringList arguments)
{
    arguments.prepend(QStringLiteral("tolvane-batch"));
    return parseCommandLine(arguments);
}

struct StepCase {
    const char* name;
    QStringList arguments;
    QList<Step> steps;
};

class StepOrder : public ::testing::TestWithParam<StepCase> {};

}  // namespace

// Whatever order the options come in, the steps run in the batch's order.
TEST_P(StepOrder, StepsRunInTheBatchOrder)
{
    const CommandLine line = parse(GetParam().arguments);
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error.toStdString();
    EXPECT_EQ(line.command.steps(), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, StepOrder,
    ::testing::Values(
        StepCase{"NothingGivenIsTheDownloadRoad", {}, {Step::Headers, Step::Bodies, Step::Decode}},
        StepCase{"FilterFilesAloneJoinTheDownloadRoad",
                 {"--filter", "a.flt"},
                 {Step::Headers, Step::Filters, Step::Bodies, Step::Decode}},
        StepCase{"DialingAloneJoinsTheDownloadRoad",
                 {"--hang-up", "--dial", "Modem"},
                 {Step::Dial, Step::Headers, Step::Bodies, Step::HangUp, Step::Decode}},
        StepCase{"OneStepIsOnlyThatStep", {"--bodies"}, {Step::Bodies}},
        StepCase{"ListAloneFetchesOnlyTheList", {"--list"}, {Step::List}},
        StepCase{"SubscribingAloneOnlySubscribes", {"--subscribe", "alt.x"}, {Step::Subscriptions}},
        StepCase{"EveryStepBackwardsStillRunsForwards",
                 {"--decode", "--hang-up", "--bodies", "--filter", "a.flt", "--headers", "--unsubscribe", "alt.y",
                  "--subscribe", "alt.x", "--list", "--dial", "Modem"},
                 {Step::Dial, Step::List, Step::Subscriptions, Step::Headers, Step::Filters, Step::Bodies,
                  Step::HangUp, Step::Decode}},
        StepCase{"DecodeBeforeHeadersStillDecodesLast", {"--decode", "--headers"}, {Step::Headers, Step::Decode}},
        StepCase{"NzbFilesAloneJoinTheDownloadRoad",
                 {"--nzb", "a.nzb", "--nzb", "b.nzb"},
                 {Step::Headers, Step::Nzb, Step::Bodies, Step::Decode}},
        StepCase{"SavingAnNzbAloneOnlySaves", {"--save-nzb", "out.nzb"}, {Step::SaveNzb}},
        StepCase{"TheNzbIsSavedAfterTheFlagsAndBeforeTheBodies",
                 {"--bodies", "--save-nzb", "out.nzb", "--nzb", "a.nzb", "--filter", "a.flt", "--headers"},
                 {Step::Headers, Step::Filters, Step::Nzb, Step::SaveNzb, Step::Bodies}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, RepeatedOptionsKeepEveryValueInOrder)
{
    const CommandLine line = parse({"--filter", "b.flt", "--subscribe", "alt.one", "--filter=a.flt", "--subscribe",
                                    "alt.two", "--unsubscribe", "alt.three", "--filter", "b.flt"});
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error.toStdString();
    EXPECT_EQ(line.command.filterFiles, (QStringList{"b.flt", "a.flt", "b.flt"}));
    EXPECT_EQ(line.command.subscribe, (QStringList{"alt.one", "alt.two"}));
    EXPECT_EQ(line.command.unsubscribe, (QStringList{"alt.three"}));
    EXPECT_FALSE(line.command.headers);  // a subscription is a step of its own
}

TEST(CommandLine, HelpAndVersionWinOverSteps)
{
    EXPECT_EQ(parse({"--headers", "--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parse({"-h"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parse({"--version"}).action, CommandLine::Action::Version);
}

TEST(CommandLine, BadInputIsAUsageErrorThatNamesIt)
{
    const struct {
        QStringList arguments;
        const char* named;
    } cases[] = {
        {{"--headres"}, "headres"},
        {{"--filter"}, "filter"},             // a value is missing
        {{"headers"}, "headers"},             // not an option at all
        {{"--subscribe", "alt.a b"}, "alt.a b"},
        {{"--subscribe", ""}, "no newsgroup name"},
        {{"--subscribe", "alt.x", "--unsubscribe", "ALT.X"}, "alt.x"},
        {{"--dial", "One", "--dial", "Two"}, "--dial"},
        {{"--dial", " "}, "--dial"},
        {{"--filter", ""}, "--filter"},
        {{"--nzb", ""}, "--nzb"},
        {{"--save-nzb", "a.nzb", "--save-nzb", "b.nzb"}, "--save-nzb"},
        {{"--save-nzb", ""}, "--save-nzb"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, CommandLine::Action::Usage) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.named))) << line.error.toStdString();
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndExitStatus)
{
    const QString help = batchHelpText();
    for (const char* option : {"--dial ENTRY", "--list", "--subscribe GROUP", "--unsubscribe GROUP", "--headers",
                               "--filter FILE",
                               "--nzb FILE", "--save-nzb FILE", "--bodies", "--hang-up", "--decode", "--help",
                               "--version"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(option))) << option;
    for (int status : {ExitSuccess, ExitCannotStart, ExitUsage, ExitLockHeld, ExitUnreachable, ExitStepFailed})
        EXPECT_TRUE(help.contains(QStringLiteral("\n  %1  ").arg(status))) << status;
    EXPECT_TRUE(help.contains(QStringLiteral("keyring")));
    EXPECT_TRUE(help.contains(QStringLiteral("Tolvane.lock")));
    EXPECT_TRUE(help.contains(QStringLiteral("never asks")));
}

// The filter files are checked before any step runs.
TEST(CommandLineFilterFiles, OnlyAReadableFilterFileIsTaken)
{
    QTemporaryDir folder;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const struct {
        QString path;
        const char* problem;  // empty: usable
    } cases[] = {
        {write("whole.flt", "KeyWords=sun\r\nAvoidKeyWords=\r\nConditionAnd=0\r\nConditionOr=1\r\nExt(0)=1\r\n"), ""},
        {write("short.flt", "keywords=sun\n\n"), ""},  // keys in any case; blank lines at the end
        {folder.filePath("missing.flt"), "no such file"},
        {folder.path(), "folder"},
        {write("empty.flt", ""), "empty"},
        {write("text.flt", "Dear diary,\r\ntoday\r\n"), "line 1"},
        {write("shifted.flt", "KeyWords=sun\r\nConditionAnd=1\r\n"), "line 2"},
        {write("binary.flt", QByteArray("KeyWords=\0\0\0", 12)), "binary"},
    };
    for (const auto& c : cases) {
        const QString problem = HeadlessRun::filterFileProblem(c.path);
        if (*c.problem == 0)
            EXPECT_TRUE(problem.isEmpty()) << c.path.toStdString() << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem), Qt::CaseInsensitive))
                << c.path.toStdString() << ": " << problem.toStdString();
    }
}

TEST(CommandLineFilterFiles, ANameIsLookedForHereThenInTheFiltersFolder)
{
    QTemporaryDir here;
    QTemporaryDir filters;
    QFile(filters.filePath("pics.flt")).open(QIODevice::WriteOnly);
    QFile(here.filePath("local.flt")).open(QIODevice::WriteOnly);
    QFile(filters.filePath("local.flt")).open(QIODevice::WriteOnly);
    const QString before = QDir::currentPath();
    QDir::setCurrent(here.path());
    EXPECT_EQ(HeadlessRun::resolveFilterFile("pics.flt", filters.path()), filters.filePath("pics.flt"));
    EXPECT_EQ(HeadlessRun::resolveFilterFile("local.flt", filters.path()), QDir(here.path()).absoluteFilePath("local.flt"));
    // A path with a folder in it is taken as it is, found or not.
    EXPECT_EQ(HeadlessRun::resolveFilterFile("./pics.flt", filters.path()), QDir(here.path()).absoluteFilePath("pics.flt"));
    EXPECT_EQ(HeadlessRun::resolveFilterFile("gone.flt", filters.path()), QDir(here.path()).absoluteFilePath("gone.flt"));
    QDir::setCurrent(before);
}
