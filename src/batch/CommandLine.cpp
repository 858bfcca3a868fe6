#include "batch/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace tolvane {

namespace {

// A group name goes into a GROUP command as it stands: one word of printable characters.
bool plausibleGroupName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

}  // namespace

QList<BatchCommand::Step> BatchCommand::steps() const
{
    QList<Step> order;
    if (!dialEntry.isEmpty())
        order << Step::Dial;
    if (list)
        order << Step::List;
    if (!subscribe.isEmpty() || !unsubscribe.isEmpty())
        order << Step::Subscriptions;
    if (headers)
        order << Step::Headers;
    if (!filterFiles.isEmpty())
        order << Step::Filters;
    if (!nzbFiles.isEmpty())
        order << Step::Nzb;
    if (!saveNzb.isEmpty())
        order << Step::SaveNzb;
    if (bodies)
        order << Step::Bodies;
    if (hangUp)
        order << Step::HangUp;
    if (decode)
        order << Step::Decode;
    return order;
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption list(QStringLiteral("list"), QString());
    const QCommandLineOption subscribe(QStringLiteral("subscribe"), QString(), QStringLiteral("GROUP"));
    const QCommandLineOption unsubscribe(QStringLiteral("unsubscribe"), QString(), QStringLiteral("GROUP"));
    const QCommandLineOption headers(QStringLiteral("headers"), QString());
    const QCommandLineOption filter(QStringLiteral("filter"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption bodies(QStringLiteral("bodies"), QString());
    const QCommandLineOption decode(QStringLiteral("decode"), QString());
    const QCommandLineOption dial(QStringLiteral("dial"), QString(), QStringLiteral("ENTRY"));
    const QCommandLineOption hangUp(QStringLiteral("hang-up"), QString());
    const QCommandLineOption nzb(QStringLiteral("nzb"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption saveNzb(QStringLiteral("save-nzb"), QString(), QStringLiteral("FILE"));
    parser.addOptions(
        {help, version, list, subscribe, unsubscribe, headers, filter, bodies, decode, dial, hangUp, nzb, saveNzb});

    CommandLine result;
    const auto usage = [&](const QString& error) {
        result.action = CommandLine::Action::Usage;
        result.error = error;
        return result;
    };
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        return result;
    }

    BatchCommand& c = result.command;
    c.list = parser.isSet(list);
    c.subscribe = parser.values(subscribe);
    c.unsubscribe = parser.values(unsubscribe);
    c.headers = parser.isSet(headers);
    c.filterFiles = parser.values(filter);
    c.nzbFiles = parser.values(nzb);
    c.bodies = parser.isSet(bodies);
    c.decode = parser.isSet(decode);
    c.hangUp = parser.isSet(hangUp);

    const QStringList entries = parser.values(dial);
    if (entries.size() > 1)
        return usage(QStringLiteral("--dial is given %1 times; a run dials one entry.").arg(entries.size()));
    if (!entries.isEmpty()) {
        if (entries.first().trimmed().isEmpty())
            return usage(QStringLiteral("--dial needs the name of a dial-up entry."));
        c.dialEntry = entries.first();
    }
    for (const QString& name : c.subscribe + c.unsubscribe) {
        if (!plausibleGroupName(name))
            return usage(QStringLiteral("'%1' is no newsgroup name.").arg(name));
    }
    for (const QString& name : std::as_const(c.subscribe)) {
        if (c.unsubscribe.contains(name, Qt::CaseInsensitive))
            return usage(QStringLiteral("%1 is both to be subscribed and unsubscribed.").arg(name));
    }
    for (const QString& file : std::as_const(c.filterFiles)) {
        if (file.isEmpty())
            return usage(QStringLiteral("--filter needs the name of a filter file."));
    }
    for (const QString& file : std::as_const(c.nzbFiles)) {
        if (file.isEmpty())
            return usage(QStringLiteral("--nzb needs the name of an NZB file."));
    }
    const QStringList saveTo = parser.values(saveNzb);
    if (saveTo.size() > 1)
        return usage(QStringLiteral("--save-nzb is given %1 times; a run saves one NZB file.").arg(saveTo.size()));
    if (!saveTo.isEmpty()) {
        if (saveTo.first().isEmpty())
            return usage(QStringLiteral("--save-nzb needs the name of the NZB file to write."));
        c.saveNzb = saveTo.first();
    }

    // Dialling, the filter files and the NZB files go with any steps; without
    // a step of its own (saving an NZB is one) the run is the whole download road.
    if (!c.list && c.subscribe.isEmpty() && c.unsubscribe.isEmpty() && !c.headers && !c.bodies && !c.decode
        && c.saveNzb.isEmpty()) {
        c.headers = true;
        c.bodies = true;
        c.decode = true;
    }
    return result;
}

QString batchVersionText()
{
    return QStringLiteral("tolvane-batch 1.0");
}

QString batchHelpText()
{
    return QStringLiteral(
        "Usage: tolvane-batch [OPTION]...\n"
        "Runs Tolvane's download road without a window, for cron or a systemd timer:\n"
        "fetches new headers, flags articles with filter files, fetches their bodies\n"
        "and decodes them. It uses the settings, program folder and databases of the\n"
        "window program (set Tolvane up there first).\n"
        "\n"
        "Steps, always taken in this order:\n"
        "      --dial ENTRY         bring up the dial-up entry ENTRY first (three attempts)\n"
        "      --list               fetch the whole newsgroup list from the server\n"
        "      --subscribe GROUP    subscribe to GROUP; a group not in the list yet is\n"
        "                           added once the server says it carries it (repeatable)\n"
        "      --unsubscribe GROUP  unsubscribe from GROUP (repeatable)\n"
        "      --headers            fetch the new headers of the subscribed groups\n"
        "      --filter FILE        flag the articles the filter file FILE (*.flt) wants;\n"
        "                           repeatable, applied in the order given. FILE is read\n"
        "                           from the current folder, else from the program folder's\n"
        "                           Filters folder. Every file is checked before any step runs.\n"
        "      --nzb FILE           flag the posts the NZB file FILE lists, fetched by\n"
        "                           message-id; repeatable. Every file is read and checked\n"
        "                           before any step runs.\n"
        "      --save-nzb FILE      save the flagged posts as the NZB file FILE, after the\n"
        "                           steps that flag and before the bodies, which leave the\n"
        "                           table as they are fetched: FILE lists what the run set out\n"
        "                           to fetch. Posts of headers without message-ids are left out.\n"
        "      --bodies             fetch the flagged articles\n"
        "      --hang-up            hang the dial-up link up after the bodies\n"
        "      --decode             decode the fetched articles into the binary folder\n"
        "\n"
        "Without --list, --subscribe, --unsubscribe, --headers, --save-nzb, --bodies or\n"
        "--decode the run is --headers, the given filter and NZB files, --bodies and\n"
        "--decode.\n"
        "\n"
        "  -h, --help               show this text\n"
        "  -v, --version            show the version\n"
        "\n"
        "Progress goes to standard output as plain lines, a summary at the end (headers\n"
        "stored, articles flagged, posts fetched, files decoded); problems go to\n"
        "standard error.\n"
        "\n"
        "tolvane-batch never asks anything: a question the program would ask gets the\n"
        "safe answer (no, cancel). The news server password is read from the desktop\n"
        "keyring, as the window program stores it, never from the command line. Where\n"
        "no keyring answers (no session bus, as under cron) there is no password unless\n"
        "the settings file holds one, and the run says so: see the README for cron.\n"
        "\n"
        "Only one Tolvane runs on a program folder at a time: a run holds the lock file\n"
        "Tolvane.lock in the program folder (~/.local/share/Tolvane) and ends at once\n"
        "when the window program or another run holds it. A lock left by a process that\n"
        "no longer runs is taken over.\n"
        "\n"
        "Exit status:\n"
        "  0  every step asked for succeeded\n"
        "  1  Tolvane could not start: not set up yet, or its folder or databases\n"
        "     cannot be used\n"
        "  2  bad options, a filter or NZB file that cannot be used, an unknown dial-up\n"
        "     entry\n"
        "  3  another Tolvane is using the program folder\n"
        "  4  the news server could not be reached, or refused the log-on\n"
        "  5  a step failed or fell short (an error, a full disk, a group the server\n"
        "     does not carry, headers the server refused, a filter file gone since the\n"
        "     start, a post the server no longer has, a dial-up link that did not come\n"
        "     up), or a post could not be decoded whole (a damaged yEnc post is kept as\n"
        "     NAME.damaged)\n"
        "  6  the bodies step left flagged articles it did not fetch (the server refused\n"
        "     them, or the connection was lost); the next run asks for them again\n"
        "  128+N  stopped by signal N (130 for Ctrl-C, 143 for systemctl stop): the step\n"
        "     under way was stopped as the Stop command stops it, the later ones did not run\n");
}

}  // namespace tolvane
