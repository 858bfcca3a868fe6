#pragma once

#include "base/Prompter.h"

namespace tolvane {

// Asks the user with the standard Qt dialogs, over the window in front.
class QtPrompter : public Prompter {
public:
    using Prompter::message;
    void message(const QString& text, const QString& title, Icon icon) override;
    Answer question(const QString& text, const QString& title, Buttons buttons, Icon icon,
                    Answer defaultAnswer) override;
    std::optional<QString> input(const QString& prompt, const QString& title, const QString& proposed) override;
    // `filter` in Qt's form: "Filter Files (*.flt);;All Files (*)".
    std::optional<QString> openFileName(const QString& title, const QString& folder, const QString& filter) override;
    std::optional<QString> saveFileName(const QString& title, const QString& folder, const QString& filter) override;
    std::optional<QStringList> openFileNames(const QString& title, const QString& folder,
                                             const QString& filter) override;
};

}  // namespace tolvane
