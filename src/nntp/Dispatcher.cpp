#include "nntp/Dispatcher.h"

#include "base/ErrorMapping.h"
#include "base/Guard.h"
#include "base/StatusModel.h"
#include "nntp/Connection.h"
#include "nntp/ReplyLines.h"
#include "nntp/UsenetText.h"


namespace tolvane {

namespace {

const QString DataInLocation = QStringLiteral("Form: MainForm (IPPort1_DataIn)");

}  // namespace

Dispatcher::Dispatcher(Connection& connection, StatusModel& status, ErrorHandler& errors, QString programFolder)
    : connection_(connection), status_(status), errors_(errors), receivedLog_(std::move(programFolder))
{
}

Dispatcher::Ticket Dispatcher::expect(const Expect& expect)
{
    pending_.push_back({nextTicket_, expect, false, {}});
    return nextTicket_++;
}

bool Dispatcher::answered(Ticket ticket) const
{
    for (const Pending& p : pending_) {
        if (p.ticket == ticket)
            return p.done;
    }
    return true;  // taken already, or let go of with an earlier connection
}

Reply Dispatcher::take(Ticket ticket)
{
    while (!pending_.empty() && pending_.front().ticket <= ticket && pending_.front().done) {
        Pending front = std::move(pending_.front());
        pending_.pop_front();
        if (front.ticket == ticket)
            return front.reply;
    }
    return {};  // Stopped
}

void Dispatcher::reset()
{
    partial_ = QByteArray();
    ++generation_;
    inReply_ = false;
    handler_ = nullptr;
    replyTicket_ = 0;
    bool ended = false;
    for (Pending& p : pending_) {
        if (!p.done) {
            p.done = true;
            p.reply.outcome = ReplyEnd::Stopped;
            ended = true;
        }
    }
    if (ended)
        emit replied();
}

Dispatcher::Ticket Dispatcher::connected()
{
    reset();
    pending_.clear();
    return expect({{200, 201}});
}

void Dispatcher::feed(QByteArrayView bytes)
{
    const quint64 generation = generation_;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        if (end < 0) {
            appendPartial(bytes);
            return;
        }
        const QByteArrayView piece = bytes.first(end);
        bytes = bytes.sliced(end + 1);
        if (partial_.isEmpty()) {
            dispatch(piece);
        } else {
            appendPartial(piece);
            const QByteArray line = std::exchange(partial_, QByteArray());
            dispatch(line);
        }
        if (generation != generation_)
            return;
    }
}

void Dispatcher::appendPartial(QByteArrayView piece)
{
    const qsizetype room = MaxLineBytes - partial_.size();
    partial_.append(piece.first(std::min(room, piece.size())));
}

void Dispatcher::dispatch(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    Guard step(errors_, DataInLocation);
    if (receivedLog_.isOn())
        step([&] { receivedLog_.write(line); });
    step([&] {
        if (inReply_)
            dataLine(line);
        else
            statusLine(line);
    });
}

Dispatcher::Pending* Dispatcher::firstUnanswered()
{
    for (Pending& p : pending_) {
        if (!p.done)
            return &p;
    }
    return nullptr;
}

// A status line answers the oldest command still waiting; one that comes when
// no command waits is dropped.
void Dispatcher::statusLine(QByteArrayView line)
{
    Pending* pending = firstUnanswered();
    if (!pending)
        return;
    const int code = replyNumber(line);
    pending->reply.code = std::max(code, 0);
    pending->reply.statusLine = line.toByteArray();
    if (code == 503) {
        NNTP_503(line);
        return;
    }
    if (!pending->expect.accepts(code)) {
        refused(*pending, code);
        return;
    }
    if (isArticleReply(code) && !pending->expect.article.isEmpty() && !namesAsked(line, pending->expect.article)) {
        pending->reply.otherArticle = true;
        refused(*pending, code);
        return;
    }
    if (code == 200 || code == 201)
        NNTP_200(line);
    else if (code == 211)
        NNTP_211(line);
    if (!isMultiLine(code)) {
        finish(*pending, ReplyEnd::Complete);
        return;
    }
    inReply_ = true;
    handler_ = pending->expect.handler;
    replyTicket_ = pending->ticket;
    if (handler_ && handler_->started)
        handler_->started(line);
}

// Inside a multi-line reply every line is data up to the terminator, even one
// that looks like a reply code.
void Dispatcher::dataLine(QByteArrayView line)
{
    if (!isTerminator(line)) {
        if (handler_ && handler_->line)
            handler_->line(unstuffed(line));
        return;
    }
    const ReplyHandler* handler = std::exchange(handler_, nullptr);
    const Ticket ticket = std::exchange(replyTicket_, 0);
    inReply_ = false;
    const quint64 generation = generation_;
    if (handler && handler->ended)
        handler->ended();
    if (generation != generation_ || ticket == 0)
        return;  // the handler closed the connection, or nobody waits for this reply
    for (Pending& p : pending_) {
        if (p.ticket == ticket) {
            finish(p, ReplyEnd::Complete);
            return;
        }
    }
}

// Not the reply the command asked for. A refused multi-line reply still brings
// its data: it is read to its terminator and dropped, so that the next status
// line is matched with the next command.
void Dispatcher::refused(Pending& pending, int code)
{
    if (const QString reason = endingRefusal(code); !reason.isEmpty()) {
        connection_.interrupt(reason);
        return;
    }
    const ReplyHandler* handler = pending.expect.handler;
    if (isMultiLine(code)) {
        inReply_ = true;
        handler_ = nullptr;
        replyTicket_ = 0;
    }
    finish(pending, ReplyEnd::Refused);
    if (handler && handler->refused)
        handler->refused();
}

void Dispatcher::finish(Pending& pending, ReplyEnd outcome)
{
    pending.done = true;
    pending.reply.outcome = outcome;
    emit replied();
}

void Dispatcher::NNTP_200(QByteArrayView)
{
    status_.setCurrentStatus(QStringLiteral("News server connected!"));
}

void Dispatcher::NNTP_211(QByteArrayView)
{
    status_.setArticleStatus(QStringLiteral("Checking ") + CurrentGroup + QStringLiteral(" newsgroup...."));
}

void Dispatcher::NNTP_503(QByteArrayView)
{
    connection_.interrupt(QStringLiteral("News server unavailable.  Try again later."));
}

void Dispatcher::setStreamLog(bool on)
{
    receivedLog_.setOn(on);
}

}  // namespace tolvane
