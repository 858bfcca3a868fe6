// filter: the clean-up, the worked-example filter and the flagged list over a
// large Articles table made on the spot, timed against the same update run
// straight through the sqlite3 API.
#include "bench/BenchProgram.h"
#include "bench/Benchmarks.h"
#include "db/Sql.h"
#include "filter/FilterEngine.h"
#include "filter/FilterQuery.h"
#include "filter/FlaggedArticles.h"

#include <QDateTime>
#include <QTextStream>

#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace tolvane::bench {

namespace {

constexpr int BinaryRows = 100000;

// A connection of the benchmark's own to a database file.
class RawDb {
public:
    explicit RawDb(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail();
        exec("PRAGMA busy_timeout=5000");
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const char* statement)
    {
        if (sqlite3_exec(db_, statement, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    sqlite3_stmt* prepare(const std::string& statement)
    {
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(db_, statement.c_str(), -1, &prepared, nullptr) != SQLITE_OK)
            fail();
        return prepared;
    }
    void step(sqlite3_stmt* statement)
    {
        if (sqlite3_step(statement) != SQLITE_DONE)
            fail();
        sqlite3_reset(statement);
    }
    qint64 changes() { return sqlite3_changes64(db_); }
    [[noreturn]] void fail() { throw std::runtime_error(sqlite3_errmsg(db_)); }

private:
    sqlite3* db_ = nullptr;
};

void bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Headers as a day of binary groups brings them: multi-part posts of 1 to 60
// parts in three subject styles, some without a file name, some with a part
// missing, some of files decoded before; replies and requests between them.
class HeaderMaker {
public:
    // `markComplete`: the rows of complete posts come marked, as the clean-up would leave them.
    HeaderMaker(RawDb& db, bool markComplete) : db_(db), markComplete_(markComplete) {}

    void makeBinaries()
    {
        db_.exec("BEGIN");
        sqlite3_stmt* insert = db_.prepare("INSERT INTO Binaries (FileName, FileSize) VALUES (?, ?)");
        for (int i = 0; i < BinaryRows; ++i) {
            bindText(insert, 1, binaryName(i));
            sqlite3_bind_int64(insert, 2, 1000 + i);
            db_.step(insert);
        }
        sqlite3_finalize(insert);
        db_.exec("COMMIT");
    }

    void makeArticles(qint64 rows)
    {
        insert_ = db_.prepare("INSERT OR IGNORE INTO Articles (NewsGroup, DateRetrieved, Subject, ArticleNumber, "
                              "Download, Lines, AllParts, ByteSize) VALUES (?, ?, ?, ?, 'N', ?, ?, ?)");
        now_ = sql::dateTime(QDateTime::currentDateTime()).toStdString();
        db_.exec("BEGIN");
        while (made_ < rows)
            makePost(rows);
        db_.exec("COMMIT");
        sqlite3_finalize(insert_);
    }

private:
    static std::string binaryName(int i)
    {
        static const char* const kinds[] = {"img%05d.jpg", "pic%05d.gif", "clip%05d.mpg", "set%05d.zip"};
        char name[32];
        std::snprintf(name, sizeof name, kinds[i % 4], i);
        return name;
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }

    std::string title()
    {
        static const char* const words[] = {"cat", "dog", "kitten", "puppy", "sunset", "beach", "mountain", "river",
                                            "forest", "city", "night", "lights", "summer", "winter", "holiday",
                                            "party", "car", "train", "flower", "garden", "lake", "ocean", "storm",
                                            "snow", "boxer", "fox", "taxi", "mix", "relax", "portrait"};
        std::string text;
        for (int n = 2 + below(3); n > 0; --n) {
            text += words[below(std::size(words))];
            text += ' ';
        }
        return text + std::to_string(++serial_);
    }

    std::string extension()
    {
        static const char* const extensions[] = {".jpg", ".jpg", ".jpg", ".jpg", ".jpg", ".jpg", ".jpg",
                                                 ".gif", ".gif", ".gif", ".bmp", ".mpg", ".mpg", ".avi",
                                                 ".zip", ".zip", ".mp3", ".mp3", ".rar", ".rar"};
        return extensions[below(std::size(extensions))];
    }

    int partCount()
    {
        const int kind = below(100);
        if (kind < 40)
            return 1;
        if (kind < 70)
            return 2 + below(4);
        if (kind < 90)
            return 6 + below(15);
        return 21 + below(40);
    }

    void add(const std::string& group, const std::string& subject, bool complete, qint64 rows)
    {
        if (made_ >= rows)
            return;
        bindText(insert_, 1, group);
        bindText(insert_, 2, now_);
        bindText(insert_, 3, subject);
        sqlite3_bind_int64(insert_, 4, ++number_);
        bindText(insert_, 5, std::to_string(20 + below(4000)));
        sqlite3_bind_int(insert_, 6, markComplete_ && complete ? 1 : 0);
        sqlite3_bind_int64(insert_, 7, 2000 + below(400000));
        db_.step(insert_);
        made_ += db_.changes();
        if (made_ % 50000 == 0) {
            db_.exec("COMMIT");
            db_.exec("BEGIN");
        }
    }

    void makePost(qint64 rows)
    {
        static const char* const groups[] = {"alt.binaries.pictures.animals", "alt.binaries.pictures.nature",
                                             "alt.binaries.pictures.cities", "alt.binaries.multimedia",
                                             "alt.binaries.sounds.mp3", "alt.binaries.misc"};
        const std::string group = groups[below(std::size(groups))];
        const int kind = below(100);
        if (kind < 8) {
            add(group, "Re: " + title(), true, rows);
            return;
        }
        if (kind < 12) {
            add(group, "REQ: " + title() + extension(), true, rows);
            return;
        }
        const std::string name = kind < 22   ? binaryName(below(BinaryRows))  // decoded before
                                 : kind < 32 ? std::string()                  // no file name
                                             : "file" + std::to_string(serial_ + 1) + extension();
        const std::string text = title();
        const int parts = partCount();
        const int missing = parts > 1 && chance(15) ? 1 + below(parts) : 0;
        const int style = below(3);
        const int setIndex = 1 + below(20);
        for (int part = 1; part <= parts; ++part) {
            if (part == missing)
                continue;
            char number[24];
            std::snprintf(number, sizeof number, "%02d/%d", part, parts);
            std::string subject;
            if (style == 0)
                subject = text + " (" + number + ")" + (name.empty() ? "" : " " + name);
            else if (style == 1)
                subject = text + (name.empty() ? "" : " - \"" + name + "\"") + " yEnc (" + number + ")";
            else
                subject = "[" + std::to_string(setIndex) + "/20] - " + text + (name.empty() ? "" : " \"" + name + "\"")
                          + " (" + number + ")";
            add(group, subject, missing == 0, rows);
        }
    }

    RawDb& db_;
    bool markComplete_;
    std::mt19937 random_{20240301};
    sqlite3_stmt* insert_ = nullptr;
    std::string now_;
    qint64 made_ = 0;
    qint64 number_ = 0;
    qint64 serial_ = 0;
};

// The same update as the engine's, in one statement on a connection of its own.
qint64 directUpdate(RawDb& db, const FilterQuery& query, double& seconds)
{
    sqlite3_stmt* update = db.prepare("UPDATE Articles SET Download = 'Y' WHERE Download IS NOT 'Y' AND ("
                                      + query.condition.toStdString() + ")");
    std::vector<std::string> patterns;
    for (const QString& pattern : query.patterns)
        patterns.push_back(pattern.toStdString());
    seconds = timed([&] {
        for (std::size_t i = 0; i < patterns.size(); ++i)
            bindText(update, static_cast<int>(i + 1), patterns[i]);
        db.step(update);
    });
    const qint64 flagged = db.changes();
    sqlite3_finalize(update);
    return flagged;
}

int filter(const QStringList& args)
{
    qint64 rows = 1000000;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2)
        if (args[i] == QLatin1String("--rows"))
            rows = args[i + 1].toLongLong();
    if (rows <= 0) {
        QTextStream(stderr) << "usage: tolvane-bench filter [--rows <n>]\n";
        return 2;
    }

    BenchProgram program(ServerOptions{});
    FilterEngine& engine = program->filterEngine;
    const bool cleanUpWired = static_cast<bool>(engine.flushExtraHeaders);
    {
        RawDb binaries(program->databases.path(Databases::Binaries));
        RawDb articles(program->databases.path(Databases::Articles));
        HeaderMaker(binaries, !cleanUpWired).makeBinaries();
        HeaderMaker(articles, !cleanUpWired).makeArticles(rows);
    }
    program->settings.setValue(QStringLiteral("NewHeaders"), QStringLiteral("1"));
    QString cleanUp = QStringLiteral("n/a");
    if (cleanUpWired)
        cleanUp = QString::number(timed([&] { engine.runPendingCleanUp(); }), 'f', 2);

    FilterDefinition worked;
    worked.keywords = QStringLiteral("cat dog");
    worked.avoidKeywords = QStringLiteral("x");
    worked.extensions[0] = worked.extensions[1] = true;  // .GIF, .JPG
    const bool multiSense = program->options.isChecked(Options::MultiSense);
    const FilterQuery query = buildFilterQuery(worked, multiSense);

    RawDb direct(program->databases.path(Databases::Articles));
    const char* const unflag = "UPDATE Articles SET Download = 'N' WHERE Download = 'Y'";
    double sqlBefore = 0;
    const qint64 expected = directUpdate(direct, query, sqlBefore);
    direct.exec(unflag);

    qint64 flagged = 0;
    const double filtering = timed([&] { flagged = engine.ProcessNewHeaders(worked).counts.articlesFlagged; });
    const double filling = timed([&] { engine.FillFilterList(); });
    const int listed = program->flagged.count();
    const double peak = peakMegabytes();

    // The better of two direct runs, one on each side of the program's.
    direct.exec(unflag);
    double sqlAfter = 0;
    directUpdate(direct, query, sqlAfter);
    const double sqlBest = std::min(sqlBefore, sqlAfter);

    const qint64 stored = program->articles.count();
    QTextStream(stdout) << "query: " << filterQueryText(worked, multiSense) << '\n'
                        << QStringLiteral("stored %1 rows, flagged %2 (direct update %3), listed %4, peak %5 MB\n")
                               .arg(stored)
                               .arg(flagged)
                               .arg(expected)
                               .arg(listed)
                               .arg(peak, 0, 'f', 0)
                        << QStringLiteral("filter: rows %1, cleanup %2 s, filter %3 s, fill %4 s, sql %5 s, ratio %6\n")
                               .arg(stored)
                               .arg(cleanUp)
                               .arg(filtering, 0, 'f', 2)
                               .arg(filling, 0, 'f', 2)
                               .arg(sqlBest, 0, 'f', 2)
                               .arg(filtering / sqlBest, 0, 'f', 2);
    return flagged == expected && listed == flagged ? 0 : 1;
}

const Registration filterBenchmark(QStringLiteral("filter"), filter);

}  // namespace

}  // namespace tolvane::bench
