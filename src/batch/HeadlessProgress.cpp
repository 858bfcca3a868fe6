#include "batch/HeadlessProgress.h"

#include "base/StatusModel.h"
#include "base/TraceLog.h"

namespace tolvane {

HeadlessProgress::HeadlessProgress(StatusModel& status, QTextStream& out, QTextStream& err)
    : status_(status), out_(out), err_(err)
{
    connect(&status_, &StatusModel::changed, this, &HeadlessProgress::statusChanged);
    connect(&heartbeat_, &QTimer::timeout, this, &HeadlessProgress::heartbeat);
    pending_.setSingleShot(true);
    connect(&pending_, &QTimer::timeout, this, &HeadlessProgress::printPending);
}

void HeadlessProgress::beginStep(const QString& name, std::function<QString()> detail)
{
    step_ = name;
    detail_ = std::move(detail);
    // A text left over from the step before is not this step's news.
    lastArticleStatus_ = status_.articleStatus();
    lastGroupStatus_ = status_.groupStatus();
    heartbeat_.start(heartbeatMs);
}

void HeadlessProgress::endStep()
{
    printPending();
    heartbeat_.stop();
    pending_.stop();
    detail_ = {};
}

void HeadlessProgress::say(const QString& text)
{
    print(text);
}

void HeadlessProgress::tell(const QString& text)
{
    if (text == lastArticleStatus_ || text == lastGroupStatus_)
        return;
    print(text);
    if (status_.articleStatus() == text)
        lastArticleStatus_ = text;
    if (status_.groupStatus() == text)
        lastGroupStatus_ = text;
}

void HeadlessProgress::problem(const QString& text)
{
    err_ << QStringLiteral("tolvane-batch: ") << oneLineText(text) << Qt::endl;
}

void HeadlessProgress::print(const QString& text)
{
    out_ << (step_.isEmpty() ? QString() : step_ + QStringLiteral(": ")) << oneLineText(text) << Qt::endl;
    sincePrinted_.start();
}

// Texts that come faster than a reader can follow are passed over, except the
// last one, which is printed once the gap has gone by.
void HeadlessProgress::statusChanged()
{
    if (status_.articleStatus() == lastArticleStatus_ && status_.groupStatus() == lastGroupStatus_)
        return;
    const qint64 gone = sincePrinted_.isValid() ? sincePrinted_.elapsed() : minimumGapMs;
    if (gone >= minimumGapMs)
        printPending();
    else if (!pending_.isActive())
        pending_.start(static_cast<int>(minimumGapMs - gone));
}

void HeadlessProgress::printPending()
{
    const QString article = status_.articleStatus();
    const QString group = status_.groupStatus();
    if (article != lastArticleStatus_ && !article.isEmpty())
        print(article);
    if (group != lastGroupStatus_ && !group.isEmpty() && group != article)
        print(group);
    lastArticleStatus_ = article;
    lastGroupStatus_ = group;
}

void HeadlessProgress::heartbeat()
{
    if (!detail_)
        return;
    const QString detail = detail_();
    if (!detail.isEmpty())
        print(detail);
}

}  // namespace tolvane
