#pragma once

#include "base/Prompter.h"

#include <QTextStream>

namespace tolvane {

// The Prompter of a run nobody watches: messages go to standard error, every
// question gets the answer that starts nothing (No, Cancel), input boxes and
// file dialogs are cancelled. So a "retry?" never loops and nothing waits for a key.
class HeadlessPrompter : public Prompter {
public:
    explicit HeadlessPrompter(QTextStream& err) : err_(err) {}

    void message(const QString& text, const QString& title, Icon icon) override;
    Answer question(const QString& text, const QString& title, Buttons buttons, Icon icon,
                    Answer defaultAnswer) override;
    std::optional<QString> input(const QString& prompt, const QString& title, const QString& proposed) override;
    std::optional<QString> openFileName(const QString& title, const QString& folder, const QString& filter) override;
    std::optional<QString> saveFileName(const QString& title, const QString& folder, const QString& filter) override;

    static Answer safeAnswer(Buttons buttons);

private:
    void write(const QString& text);

    QTextStream& err_;
};

}  // namespace tolvane
