#include "program/Program.h"

#include "base/FileNames.h"
#include "filter/SubjectFile.h"
#include "program/ClearInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tolvane {

ProgramPaths ProgramPaths::standard()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return {config + QStringLiteral("/Tolv32/Tolv32.conf"), data + QStringLiteral("/Tolvane")};
}

Program::Program(const ProgramPaths& programPaths, Prompter& prompter_, CredentialStore& credentials,
                 DialUp& dialUpBackend)
    : paths(programPaths),
      prompter(prompter_),
      dialUp(dialUpBackend, status),
      errors(prompter_, status, dialUp, paths.programFolder),
      settings(paths.settingsFile, paths.programFolder, credentials, prompter_),
      databases(paths.programFolder),
      articles(databases),
      groups(databases),
      filter(errors, prompter_, status, paths.programFolder),
      binaries(databases),
      connection(settings, status, errors, prompter_, dialUp),
      articleCollector(status),
      newsgroups(connection, groups, settings, status, errors, notifications),
      headers(connection, articles, groups, settings, status, errors, notifications),
      decoder(settings, options, binaries, status, errors),
      cleanup(articles, options, status, errors, notifications),
      work(connection, decoder, cleanup, status),
      online(connection, newsgroups, headers, status, prompter_, dialUp),
      filterEngine(articles, settings, options, status, errors, flagged),
      articleCommands(filterEngine, flagged, articles, work, status, errors),
      maintenance(databases, articles, groups, work, status, errors, prompter_, notifications),
      bodies(connection, articles, settings, options, status, errors, notifications, articleCollector),
      repair(settings, binaries, status, errors, connection),
      bodyCommands(bodies, online, articles, status, errors, notifications, repair),
      nzb(articles, filterEngine, work, status, errors, prompter_),
      startup(*this)
{
    errors.setOnlineLink(&connection);
    dialUp.attach(errors, settings);
    QObject::connect(&connection, &Connection::closed, [this] { ClearInfo(status, articles, errors); });
    QObject::connect(&notifications, &Notifications::flagsChanged, [this] { filterEngine.refillFlaggedList(); });
    // The first filter after a header retrieval cleans the headers up first.
    filterEngine.flushExtraHeaders = [this] { return cleanup.FlushExtraHeaders(); };
    filterEngine.skipPartialPosts = [this] { return cleanup.SkipPartialPosts(); };
    filterEngine.eliminateRecordedFiles = [this] { return cleanup.EliminateRecordedFiles(); };
    // The name a post announces, for its working file's header.
    bodies.fileNameOf = [](const QString& subject) { return ParseSubjectFile(SubjectFileMode::Cleanup, subject); };
    // A post is decoded once its last part has come; a decode run leaves alone
    // the working files of the posts a retrieval has not handed over yet.
    bodies.decodeFetched = [this](const FetchedPost& post) -> BodyRetrieval::DecodeJob {
        return [this, post, places = decoder.places()]() -> BodyRetrieval::DecodeFinish {
            const DecodedPost decoded = DecodeRun::decodeFetched(post, places);
            return [this, post, decoded] {
                repair.written(decoded.path);
                return decoder.recordDecoded(post, decoded);
            };
        };
    };
    // Recovery volumes wait until a verify of their set asks for them; the article reader gets every post.
    repair.fileNameOf = bodies.fileNameOf;
    repair.madeWhole = [this](const QString& path) { decoder.madeWhole(path); };
    bodies.holdPost = [this](const PlannedPost& post) {
        return !bodies.ReadMode
               && repair.holds(post, plainFileName(bodies.fileNameOf(post.parts.constFirst().subject).trimmed()));
    };
    decoder.refusal = [this] { return work.refusal(WorkInProgress::Work::DecodeAll); };
    decoder.stillBeingWritten = [this](const QString& uuePath) {
        return bodies.holdsWorkingFile(QFileInfo(uuePath).fileName());
    };
    QDir().mkpath(paths.programFolder);
}

}  // namespace tolvane
