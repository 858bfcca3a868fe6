#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTextStream>
#include <QTimer>
#include <functional>

namespace tolvane {

class StatusModel;

// The status texts the core shows in the window's status bar, as plain lines
// on standard output: each text once when it changes, at most a few a second,
// and on a long step a line of how far it has come every few seconds.
// No terminal control codes: the lines are meant for a log as much as for a screen,
// and a text from a server or a post may carry any bytes, so every line printed
// here loses its control characters.
class HeadlessProgress : public QObject {
    Q_OBJECT
public:
    HeadlessProgress(StatusModel& status, QTextStream& out, QTextStream& err);

    // The step whose texts follow, by the name that begins its lines; `detail`
    // says how far it has come ("alt.binaries.x 12000/50000"), empty for nothing to say.
    void beginStep(const QString& name, std::function<QString()> detail = {});
    // Prints what is shown now and not yet printed; the step is over.
    void endStep();
    // A line of the run's own.
    void say(const QString& text);
    // A status text that must not be passed over as one that came too fast:
    // printed now, unless it was printed already, and not again after.
    void tell(const QString& text);
    // A problem, on standard error: "tolvane-batch: " and the text.
    void problem(const QString& text);

    int minimumGapMs = 250;     // between two status lines
    int heartbeatMs = 5000;     // between two progress lines of a long step

private:
    void statusChanged();
    void printPending();
    void heartbeat();
    void print(const QString& text);

    StatusModel& status_;
    QTextStream& out_;
    QTextStream& err_;
    QString step_;
    std::function<QString()> detail_;
    QString lastArticleStatus_;
    QString lastGroupStatus_;
    QElapsedTimer sincePrinted_;
    QTimer heartbeat_;
    QTimer pending_;
};

}  // namespace tolvane
