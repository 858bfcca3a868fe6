#pragma once

#include "nntp/ReceivedLog.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <array>
#include <deque>
#include <functional>

namespace tolvane {

class Connection;
class ErrorHandler;
class StatusModel;

// How the wait for a reply ended.
enum class ReplyEnd {
    Complete,  // the reply the command asked for, read to its end
    Refused,   // any other reply: the server did not do what was asked
    Stopped,   // the connection closed first (the user's stop, a lost connection, a failure)
};

// The reader of the data lines of one kind of multi-line reply.
struct ReplyHandler {
    // The status line that opens the reply.
    std::function<void(QByteArrayView statusLine)> started;
    // Every data line, with the full stop the server doubled in front of it removed.
    std::function<void(QByteArrayView line)> line;
    // The terminator arrived.
    std::function<void()> ended;
    // The command was answered with a refusal instead: no data comes for it.
    std::function<void()> refused;
};

// What answers a command: the codes of its success replies, who reads the
// data lines when the success reply has any, and the article the command
// named (its number, or its <message-id>), when it named one.
struct Expect {
    Expect() = default;
    Expect(std::array<int, 2> codes, const ReplyHandler* handler = nullptr, QByteArray article = {})
        : codes(codes), handler(handler), article(std::move(article))
    {
    }

    std::array<int, 2> codes{};
    const ReplyHandler* handler = nullptr;
    QByteArray article;

    bool accepts(int code) const { return code > 0 && (code == codes[0] || code == codes[1]); }
};

// The end of the wait for one command.
struct Reply {
    ReplyEnd outcome = ReplyEnd::Stopped;
    int code = 0;            // of the status line; 0 when none came
    QByteArray statusLine;   // without its line end
    bool otherArticle = false;  // refused because it named another article than the one asked for
};

// Turns the received bytes into whole lines and matches the replies with the
// commands strictly in order: each status line answers the oldest command not
// yet answered, and nothing else ends its wait. An article's status line
// (220 to 223) that names another article than its command asked for is a
// refusal: a reply out of step is never taken for the asked one. Data lines of a multi-line reply
// go to the handler its command named, up to the terminator.
class Dispatcher : public QObject {
    Q_OBJECT
public:
    // Longest line kept; the rest of a longer line is dropped, so that an endless
    // line cannot use up the memory.
    static constexpr qsizetype MaxLineBytes = 4 * 1024 * 1024;

    using Ticket = quint64;

    Dispatcher(Connection& connection, StatusModel& status, ErrorHandler& errors, QString programFolder);

    // A command went out (or, for the greeting, a connection opened): its reply comes after every earlier one.
    Ticket expect(const Expect& expect);
    // The answer to `ticket`, once it came; the answers of earlier tickets are let go.
    bool answered(Ticket ticket) const;
    Reply take(Ticket ticket);

    // Received bytes, in whatever pieces they came.
    void feed(QByteArrayView bytes);
    // The connection closed: a partial line is dropped, every command still
    // waiting ends Stopped, and the rest of the bytes being fed is not dispatched.
    void reset();
    // A connection opened: the conversation starts afresh with the greeting to wait for.
    Ticket connected();

    // Appends every received line to Data.log in the program folder.
    bool StreamLog() const { return receivedLog_.isOn(); }
    void setStreamLog(bool on);
    // The log, which body retrieval's own connections write to as well.
    ReceivedLog& receivedLog() { return receivedLog_; }

    void NNTP_200(QByteArrayView line);
    void NNTP_211(QByteArrayView line);
    void NNTP_503(QByteArrayView line);

    QString CurrentGroup;  // the group a GROUP command was sent for

signals:
    // A command was answered, or every waiting command ended with the connection.
    void replied();

private:
    struct Pending {
        Ticket ticket;
        Expect expect;
        bool done = false;
        Reply reply;
    };

    void appendPartial(QByteArrayView piece);
    void dispatch(QByteArrayView line);
    void statusLine(QByteArrayView line);
    void dataLine(QByteArrayView line);
    void refused(Pending& pending, int code);
    void finish(Pending& pending, ReplyEnd outcome);
    Pending* firstUnanswered();

    Connection& connection_;
    StatusModel& status_;
    ErrorHandler& errors_;
    std::deque<Pending> pending_;  // in the order the commands went out
    Ticket nextTicket_ = 1;
    // The multi-line reply being read: its handler, and the command it answers
    // (0 when it answers none the caller still waits for).
    bool inReply_ = false;
    const ReplyHandler* handler_ = nullptr;
    Ticket replyTicket_ = 0;
    QByteArray partial_;
    quint64 generation_ = 0;
    ReceivedLog receivedLog_;
};

}  // namespace tolvane
