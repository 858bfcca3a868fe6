#pragma once

#include "base/Prompter.h"

#include <QList>
#include <QString>
#include <deque>

namespace tolvane::testing {

// Records every message and question and answers from a script.
class ScriptedPrompter : public Prompter {
public:
    struct Shown {
        QString text;
        QString title;
        bool isQuestion = false;
    };

    void message(const QString& text, const QString& title, Icon icon) override;
    Answer question(const QString& text, const QString& title, Buttons buttons, Icon icon,
                    Answer defaultAnswer) override;
    std::optional<QString> input(const QString& prompt, const QString& title, const QString& proposed) override;
    std::optional<QString> openFileName(const QString& title, const QString& folder, const QString& filter) override;
    std::optional<QString> saveFileName(const QString& title, const QString& folder, const QString& filter) override;
    std::optional<QStringList> openFileNames(const QString& title, const QString& folder,
                                             const QString& filter) override;

    // Answers for the next questions, in order; without one the default button is taken.
    std::deque<Answer> answers;
    // Replies for the next input boxes and file dialogs; std::nullopt cancels.
    std::deque<std::optional<QString>> replies;
    // Replies for the next multiple-selection file dialogs; std::nullopt cancels.
    std::deque<std::optional<QStringList>> fileLists;
    struct FileDialog {
        QString title;
        QString folder;
        QString filter;
    };
    QList<FileDialog> fileDialogs;  // every multiple-selection dialog asked

    QList<Shown> shown;
    int count(const QString& title) const;
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
};

}  // namespace tolvane::testing
