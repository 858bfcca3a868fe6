#include "nntp/Dispatcher.h"

#include "base/ErrorMapping.h"
#include "base/Guard.h"
#include "base/StatusModel.h"
#include "nntp/ArticleSink.h"
#include "nntp/Connection.h"
#include "nntp/ReplyLines.h"
#include "nntp/UsenetText.h"

#include <cstring>

namespace tolvane {

namespace {

const QString DataInLocation = QStringLiteral("Form: MainForm (IPPort1_DataIn)");

bool isMultiLine(int s)
{
    return s == state::ListFollows || s == state::HeadFollows || s == state::BodyFollows
           || s == state::OverviewFollows || s == state::NewGroupsFollow;
}

}  // namespace

Dispatcher::Dispatcher(Connection& connection, StatusModel& status, ErrorHandler& errors, QString programFolder)
    : connection_(connection), status_(status), errors_(errors), programFolder_(std::move(programFolder))
{
}

void Dispatcher::setHandler(int state, ReplyHandler handler)
{
    handlers_.insert(state, std::move(handler));
    setResponseState(responseState_);  // the handler of the current state may have changed
}

void Dispatcher::setResponseState(int s)
{
    const bool ended = s == state::Complete || s == state::Refused;
    const bool changed = s != responseState_;
    repliesEnded_ += ended;
    repliesRefused_ += s == state::Refused;
    responseState_ = s;
    inReply_ = isMultiLine(s);
    const auto found = handlers_.constFind(s);
    handler_ = found == handlers_.constEnd() ? nullptr : &*found;
    if (changed || ended)
        emit responseStateChanged(s);
}

void Dispatcher::reset()
{
    partial_ = QByteArray();
    ++generation_;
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
    if (streamLog_)
        step([&] { writeLog(line); });
    setReplyCode(line);
    step([&] {
        if (inReply_)
            replyLine(line);
        else
            classify(line);
    });
}

void Dispatcher::setReplyCode(QByteArrayView line)
{
    // Reuses the buffer: this runs for every line of a long reply.
    const QByteArrayView code = line.isEmpty() ? QByteArrayView("Null") : line.first(std::min<qsizetype>(4, line.size()));
    ReplyCode.resize(code.size());
    std::memcpy(ReplyCode.data(), code.data(), code.size());
}

void Dispatcher::classify(QByteArrayView line)
{
    const int code = replyNumber(line);
    const bool named = code >= 0;  // alone or followed by a space
    if (named) {
        switch (code) {
        case 200:
        case 201:
            setResponseState(state::Greeted);
            break;
        case 211:
            ReplyGroup = CurrentGroup;
            ReplyCode = line.toByteArray();
            setResponseState(state::GroupSelected);
            break;
        case 215:
        case 221:
        case 222:
        case 224:
        case 231:
            beginReply(code, line);
            return;
        case 503:
            setResponseState(state::Unavailable);
            break;
        case 411:
        case 420:
        case 423:
        case 430:
            setResponseState(state::Refused);
            return;
        default:
            break;
        }
    }
    switch (responseState_) {
    case state::Greeted:
        NNTP_200(line);
        break;
    case state::GroupSelected:
        NNTP_211(line);
        break;
    case state::Unavailable:
        NNTP_503(line);
        break;
    case state::AwaitingReply:
        if (code >= 0)
            unexpectedReply(code);
        break;
    default:  // finished, refused or stopped: the line is dropped
        break;
    }
}

// A reply the state table does not name, while a sender waits: a refusal must
// end the wait, and a refused log-on ends the whole operation.
void Dispatcher::unexpectedReply(int code)
{
    if (awaitingAuthorization && code == 281) {
        setResponseState(state::Complete);
        return;
    }
    if (awaitingAuthorization && code == 381)
        return;  // the password comes next
    switch (code) {
    case 480:
        connection_.interrupt(QStringLiteral("News server requires a user name and password."));
        return;
    case 481:
    case 482:
        connection_.interrupt(QStringLiteral("News server refused the user name or password."));
        return;
    case 502:
        connection_.interrupt(QStringLiteral("News server refused access."));
        return;
    default:
        if (code >= 400 && code < 600)
            setResponseState(state::Refused);
    }
}

void Dispatcher::beginReply(int s, QByteArrayView statusLine)
{
    setResponseState(s);
    if (s == state::BodyFollows)
        BodyLines = 0;
    if (s == state::BodyFollows && ReadMode)
        startArticle(statusLine);
    else if (handler_ && handler_->started)
        handler_->started(statusLine);
}

// Inside a multi-line reply every line is data up to the terminator, even one
// that looks like a reply code.
void Dispatcher::replyLine(QByteArrayView line)
{
    if (responseState_ == state::BodyFollows && ReadMode)
        collectArticle(line);
    else if (handler_ && handler_->line)
        handler_->line(line);
    else if (isTerminator(line))
        setResponseState(state::Complete);  // nobody takes this reply; the sender must not wait for ever
}

void Dispatcher::NNTP_200(QByteArrayView)
{
    status_.setCurrentStatus(QStringLiteral("News server connected!"));
}

void Dispatcher::NNTP_211(QByteArrayView)
{
    status_.setArticleStatus(QStringLiteral("Checking ") + CurrentGroup + QStringLiteral(" newsgroup...."));
    setResponseState(state::Complete);
}

void Dispatcher::NNTP_503(QByteArrayView)
{
    // A stop rather than a finished reply: a sender must not read this line as the reply it asked for.
    connection_.interrupt(QStringLiteral("News server unavailable.  Try again later."));
}

void Dispatcher::startArticle(QByteArrayView statusLine)
{
    BodyBytes = 0;
    status_.setGauge(0, ArticleKB, 0);
    appendArticleLine(statusLine, statusLine.size());
}

void Dispatcher::collectArticle(QByteArrayView line)
{
    if (isTerminator(line)) {
        if (articleSink_)
            articleSink_->showArticle(ArticleSeq, ArticleSubject, ArticleText);
        ArticleText.clear();
        setResponseState(state::Complete);
        return;
    }
    appendArticleLine(unstuffed(line), line.size());
}

void Dispatcher::appendArticleLine(QByteArrayView text, qsizetype receivedBytes)
{
    if (ArticleText.size() < MaxArticleChars) {
        ArticleText += toText(text);
        ArticleText += QLatin1String("\r\n");
    }
    BodyBytes += receivedBytes;
    status_.setInfoBox(QString::number(BodyBytes) + QStringLiteral(" Bytes"));
    if (ArticleKB > BodyBytes / 1000)
        status_.setGaugeValue(static_cast<int>(BodyBytes / 1000));
}

void Dispatcher::setStreamLog(bool on)
{
    streamLog_ = on;
    if (!on)
        log_.close();
}

void Dispatcher::writeLog(QByteArrayView line)
{
    if (!log_.isOpen()) {
        log_.setFileName(programFolder_ + QStringLiteral("/Data.log"));
        if (!log_.open(QIODevice::WriteOnly | QIODevice::Append))
            throw fileFailure(log_);
    }
    // Flushed per line, so that a crash keeps what was received.
    if (log_.write(line.data(), line.size()) < 0 || log_.write("\r\n", 2) < 0 || !log_.flush())
        throw fileFailure(log_);
}

}  // namespace tolvane
