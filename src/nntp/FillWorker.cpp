#include "nntp/FillWorker.h"

#include "nntp/BodyEngine.h"
#include "nntp/BodyLines.h"
#include "nntp/PostSplice.h"
#include "nntp/ReplyLines.h"
#include "nntp/UsenetText.h"

namespace tolvane {

namespace {

// An article is a part of a post: far below this. A server that sends more
// without an end is not believed further.
constexpr qsizetype MostBodyBytes = 64 * 1024 * 1024;

}  // namespace

FillWorker::FillWorker(BodyEngine& engine)
    : engine_(engine), session_(*engine.run().fill, engine.stopFlag(), engine.run().log)
{
}

void FillWorker::run()
{
    why_ = session_.open();
    if (!why_.isEmpty() || engine_.stopFlag()) {
        engine_.fillEnded(why_);
        return;
    }
    while (!down_) {
        std::optional<FillRequest> request = engine_.takeFill();
        if (!request)
            break;
        fill(*request);
    }
    session_.close();
    engine_.fillEnded(why_);
}

// Each missing part with a message-id is asked for in turn; what came goes
// into the post once it is all read, so a stop leaves the post as it was.
void FillWorker::fill(FillRequest& request)
{
    const PlannedPost& plan = engine_.post(request.report.post);
    try {
        PostSplice splice(request.report, request.starts, engine_.run().dataFolder);
        QList<int> stillMissing;
        for (const int part : std::as_const(request.missing)) {
            const QByteArray& messageId = plan.parts[part].messageId;
            QByteArray body;
            if (down_ || messageId.isEmpty() || ask(messageId, part, request.report, body) != Asked::Given) {
                stillMissing.append(part);
                continue;
            }
            splice.put(part, body);
            ++request.report.fromFill;
        }
        if (engine_.stopFlag()) {
            engine_.dropLacking(std::move(request), PostReport::End::Left);
            return;
        }
        splice.commit();
        request.missing = stillMissing;
    } catch (const Failure& failure) {
        request.report.failure = failure;
        engine_.dropLacking(std::move(request), PostReport::End::WriteFailed);
        engine_.stop();
        return;
    }
    engine_.settleLacking(std::move(request));
}

FillWorker::Asked FillWorker::ask(const QByteArray& messageId, int part, PostReport& report, QByteArray& body)
{
    if (!session_.send("BODY " + messageId))
        return down();
    const std::optional<QByteArrayView> line = session_.readLine();
    if (!line)
        return down();
    const int code = replyCode(*line);
    if (code == 222 && namesAsked(*line, messageId))
        return readBody(part, report, body);
    if (isMultiLine(code) && !dropData())
        return down();
    if (const QString ending = endingRefusal(code); !ending.isEmpty()) {
        session_.endWith(ending);
        return down();
    }
    return Asked::Lacking;
}

// Its lines as the main connection keeps them: a first part without its preamble.
FillWorker::Asked FillWorker::readBody(int part, PostReport& report, QByteArray& body)
{
    BodyLineState state;
    state.inPreamble = part == 0;
    qint64 bytes = 0;
    for (;;) {
        const std::optional<QByteArrayView> read = session_.readLine();
        if (!read)
            return down();
        if (isTerminator(*read))
            break;
        const QByteArrayView line = unstuffed(*read);
        bytes += line.size() + 2;
        if (classifyBodyLine(state, line) != BodyLine::Data)
            continue;
        body.append(line.data(), line.size()).append("\r\n", 2);
        if (body.size() > MostBodyBytes) {
            session_.endWith(QStringLiteral("it sent an article of more than %1 MB").arg(MostBodyBytes >> 20));
            return down();
        }
        if (state.yencBegan && part == 0 && report.yencName.isEmpty())
            report.yencName = yencNameParameter(line).value_or(QString());
    }
    engine_.countBytes(bytes);
    return Asked::Given;
}

// The lines of a reply that is not the one asked for; false when the connection went.
bool FillWorker::dropData()
{
    for (;;) {
        const std::optional<QByteArrayView> line = session_.readLine();
        if (!line)
            return false;
        if (isTerminator(*line))
            return true;
    }
}

// The conversation ended: the fill server is asked no more in this run.
FillWorker::Asked FillWorker::down()
{
    down_ = true;
    if (!engine_.stopFlag())
        why_ = session_.why().isEmpty() ? QStringLiteral("the connection ended") : session_.why();
    return Asked::Down;
}

}  // namespace tolvane
