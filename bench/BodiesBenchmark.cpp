// bodies: every post of a group fetched (HEAD and BODY) into working files and
// decoded, over N connections, optionally through a proxy that caps each
// connection's rate and over TLS, timed against a bare client that pipelines
// the same commands over as many connections.
#include "bench/BenchProgram.h"
#include "bench/Benchmarks.h"
#include "bench/PostCommands.h"
#include "bench/RawClient.h"
#include "bench/ThrottlingProxy.h"
#include "nntp/CertificateTrust.h"
#include "nntp/UsenetText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

namespace tolvane::bench {

namespace {

constexpr double MB = 1 << 20;

struct BodiesOptions {
    ServerOptions server;
    QString out;
    int connections = Settings::DefaultConnections;
    double rate = 0;       // MB/s a connection; 0 for no cap
    QString tlsAuthority;  // empty in clear

    static std::optional<BodiesOptions> parse(const QStringList& args)
    {
        const auto valueOf = [&](const char* name) {
            const qsizetype at = args.indexOf(QLatin1String(name));
            return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
        };
        BodiesOptions options;
        options.server = ServerOptions::parse(args);
        options.out = valueOf("--out");
        if (const QString n = valueOf("--connections"); !n.isEmpty())
            options.connections = n.toInt();
        if (const QString r = valueOf("--rate"); !r.isEmpty())
            options.rate = r.toDouble();
        if (args.contains(QLatin1String("--tls"))) {
            const QString ca = valueOf("--ca");
            options.tlsAuthority = ca.isEmpty() ? QStringLiteral("/etc/news/tolvane-tls/ca.pem") : ca;
        }
        const bool sound = !options.server.group.isEmpty() && !options.out.isEmpty() && options.connections >= 1
                           && options.connections <= Settings::MostConnections && options.rate >= 0;
        return sound ? std::optional(options) : std::nullopt;
    }
};

// Ticks every 10 ms on the main thread while it lives and keeps the longest
// time between two ticks: how long a window would have left the user waiting.
class AnswerProbe {
public:
    AnswerProbe()
    {
        clock_.start();
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
        timer_.start(10);
    }
    // The longest gap so far, the one up to now included.
    double longestMs()
    {
        tick();
        return longest_ / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// The program trusts the certificate the raw client checked against the
// authority, under the server name it connects to, as a user who said yes would.
void trustServerCertificate(Program& program, const Endpoint& server)
{
    const QSslCertificate certificate(RawClient(server).peerCertificate(), QSsl::Der);
    program.settings.trustCertificate(CertificateTrust::server(server.host, server.port),
                                      CertificateTrust::fingerprint(certificate));
}

int bodies(const QStringList& args)
{
    const std::optional<BodiesOptions> options = BodiesOptions::parse(args);
    if (!options) {
        QTextStream(stderr) << "usage: tolvane-bench bodies --host <h> --port <p> --group <g> --out <dir> "
                               "[--connections <1-50>] [--rate <MB/s a connection>] [--tls [--ca <file.pem>]]\n";
        return 2;
    }
    QDir().mkpath(options->out);
    const ServerOptions& server = options->server;
    std::unique_ptr<ThrottlingProxy> proxy;
    if (options->rate > 0)
        proxy = std::make_unique<ThrottlingProxy>(server.host, server.port, options->rate * MB);
    const Endpoint through = proxy ? Endpoint{QStringLiteral("127.0.0.1"), proxy->port(), options->tlsAuthority}
                                   : Endpoint{server.host, server.port, options->tlsAuthority};

    QMap<QString, QString> settings{{QStringLiteral("Connections"), QString::number(options->connections)}};
    if (!options->tlsAuthority.isEmpty())
        settings.insert(QStringLiteral("NNTPEncryption"), Settings::encryptionText(Encryption::Tls));
    BenchProgram program(ServerOptions{through.host, through.port, server.group}, settings);
    if (!options->tlsAuthority.isEmpty())
        trustServerCertificate(*program, through);
    program.flagWholeGroup(server.group);
    const QList<PostCommands> posts = postsOf(program->articles.flaggedRows());
    if (posts.isEmpty()) {
        QTextStream(stderr) << "tolvane-bench: no posts in " << server.group << '\n';
        return 1;
    }
    const QList<QList<QByteArray>> shares = spread(posts, options->connections);
    program->settings.BinaryFileLoc = options->out;
    program->settings.BinarySubFolder = QStringLiteral("0");
    program->options.setChecked(Options::AutoDecode, true);
    const int depth = program->bodies.pipelineDepth;

    const auto raw = [&] { return rawPipelined(through, shares, depth); };
    const Timed rawBefore = raw();
    const int acceptedBefore = proxy ? proxy->accepted() : 0;
    double tolvane = 0;
    double answerMs = 0;
    {
        AnswerProbe probe;
        QElapsedTimer clock;
        clock.start();
        program->bodyCommands.mnuRetrieveArticles_Click();
        tolvane = clock.nsecsElapsed() / 1e9;
        answerMs = probe.longestMs();
    }
    const int programConnections = proxy ? proxy->accepted() - acceptedBefore : 0;
    const Timed rawAfter = raw();
    const Timed rawBest = rawAfter.seconds < rawBefore.seconds ? rawAfter : rawBefore;

    qsizetype commands = 0;
    for (const auto& share : shares)
        commands += share.size();
    const qint64 working = QDir(program->bodies.dataFolder()).entryList({QStringLiteral("in*.uue")}, QDir::Files).size();
    const qint64 decoded = QDir(options->out).entryList(QDir::Files).size();
    const qint64 left = program->articles.count();
    const bool decoding = bool(program->bodies.decodeFetched);
    QTextStream out(stdout);
    out << "commands " << commands << ", working files " << working << ", decoded files "
        << (decoding ? QString::number(decoded) : QStringLiteral("- (no decoder wired)")) << ", rows left " << left
        << QStringLiteral(", peak memory %1 MB").arg(peakMegabytes(), 0, 'f', 0);
    if (proxy)
        out << ", program connections through the proxy " << programConnections;
    out << QStringLiteral(", window answer %1 ms (longest gap)\n").arg(answerMs, 0, 'f', 0)
        << QStringLiteral("bodies: %1 posts, %2 MB, tolvane %3 s, raw %4 s, ratio %5, connections %6\n")
               .arg(posts.size())
               .arg(rawBest.bytes / MB, 0, 'f', 1)
               .arg(tolvane, 0, 'f', 2)
               .arg(rawBest.seconds, 0, 'f', 2)
               .arg(tolvane / rawBest.seconds, 0, 'f', 2)
               .arg(options->connections);
    const bool complete = left == 0 && (decoding ? decoded >= posts.size() : working == posts.size());
    return complete ? 0 : 1;
}

const Registration bodiesBenchmark(QStringLiteral("bodies"), bodies);

}  // namespace

}  // namespace tolvane::bench
