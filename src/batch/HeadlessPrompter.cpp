#include "batch/HeadlessPrompter.h"

namespace tolvane {

namespace {

// Messages are written for a box; on a terminal their line breaks and double blanks go.
QString oneParagraph(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\n', u' ');
    return text.simplified();
}

}  // namespace

void HeadlessPrompter::write(const QString& text)
{
    err_ << "tolvane-batch: " << text << Qt::endl;
}

void HeadlessPrompter::message(const QString& text, const QString& title, Icon)
{
    const QString body = oneParagraph(text);
    write(title.isEmpty() || title == programTitle() ? body : title + QStringLiteral(": ") + body);
}

Prompter::Answer HeadlessPrompter::safeAnswer(Buttons buttons)
{
    switch (buttons) {
    case Buttons::YesNo:
        return Answer::No;
    case Buttons::OkCancel:
        return Answer::Cancel;
    case Buttons::Ok:
        break;
    }
    return Answer::Ok;
}

Prompter::Answer HeadlessPrompter::question(const QString& text, const QString& title, Buttons buttons, Icon,
                                            Answer)
{
    const Answer answer = safeAnswer(buttons);
    const QString said = answer == Answer::No ? QStringLiteral("No") : answer == Answer::Cancel ? QStringLiteral("Cancel")
                                                                                                 : QStringLiteral("OK");
    const QString body = oneParagraph(text) + QStringLiteral(" [answered %1: tolvane-batch never asks]").arg(said);
    write(title.isEmpty() || title == programTitle() ? body : title + QStringLiteral(": ") + body);
    return answer;
}

std::optional<QString> HeadlessPrompter::input(const QString& prompt, const QString& title, const QString&)
{
    write(title + QStringLiteral(": ") + oneParagraph(prompt) + QStringLiteral(" [cancelled: tolvane-batch never asks]"));
    return std::nullopt;
}

std::optional<QString> HeadlessPrompter::openFileName(const QString& title, const QString&, const QString&)
{
    write(title + QStringLiteral(": [cancelled: tolvane-batch opens no file dialog]"));
    return std::nullopt;
}

std::optional<QString> HeadlessPrompter::saveFileName(const QString& title, const QString&, const QString&)
{
    write(title + QStringLiteral(": [cancelled: tolvane-batch opens no file dialog]"));
    return std::nullopt;
}

}  // namespace tolvane
