#include "support/ScriptedPrompter.h"

namespace tolvane::testing {

void ScriptedPrompter::message(const QString& text, const QString& title, Icon)
{
    shown.append({text, title, false});
}

Prompter::Answer ScriptedPrompter::question(const QString& text, const QString& title, Buttons, Icon,
                                            Answer defaultAnswer)
{
    shown.append({text, title, true});
    if (answers.empty())
        return defaultAnswer;
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedPrompter::input(const QString& prompt, const QString& title, const QString&)
{
    shown.append({prompt, title, true});
    std::optional<QString> reply;
    if (!replies.empty()) {
        reply = std::move(replies.front());
        replies.pop_front();
    }
    return reply;
}

std::optional<QString> ScriptedPrompter::openFileName(const QString& title, const QString& folder,
                                                      const QString& filter)
{
    return input(folder, title, filter);
}

std::optional<QString> ScriptedPrompter::saveFileName(const QString& title, const QString& folder,
                                                      const QString& filter)
{
    return input(folder, title, filter);
}

std::optional<QStringList> ScriptedPrompter::openFileNames(const QString& title, const QString& folder,
                                                          const QString& filter)
{
    fileDialogs.append({title, folder, filter});
    std::optional<QStringList> reply;
    if (!fileLists.empty()) {
        reply = std::move(fileLists.front());
        fileLists.pop_front();
    }
    return reply;
}

int ScriptedPrompter::count(const QString& title) const
{
    int n = 0;
    for (const Shown& s : shown)
        n += s.title == title;
    return n;
}

}  // namespace tolvane::testing
