#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tolvane {

// How the core asks the user. The windows implement it with Qt dialogs;
// tests answer from a script.
class Prompter {
public:
    enum class Icon { None, Information, Question, Exclamation, Critical };
    enum class Buttons { Ok, OkCancel, YesNo };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Prompter() = default;

    virtual void message(const QString& text, const QString& title, Icon icon) = 0;
    virtual Answer question(const QString& text, const QString& title, Buttons buttons, Icon icon,
                            Answer defaultAnswer) = 0;
    // Empty when the user cancels.
    virtual std::optional<QString> input(const QString& prompt, const QString& title,
                                         const QString& proposed) = 0;
    virtual std::optional<QString> openFileName(const QString& title, const QString& folder,
                                                const QString& filter) = 0;
    // Several files at once, full paths in the dialog's order; empty when the
    // user cancels. Without a dialog of its own, the one-file dialog is asked.
    virtual std::optional<QStringList> openFileNames(const QString& title, const QString& folder,
                                                     const QString& filter)
    {
        const std::optional<QString> one = openFileName(title, folder, filter);
        if (!one)
            return std::nullopt;
        return QStringList{*one};
    }
    virtual std::optional<QString> saveFileName(const QString& title, const QString& folder,
                                                const QString& filter) = 0;

    void message(const QString& text) { message(text, programTitle(), Icon::None); }
    static QString programTitle() { return QStringLiteral("Tolvane"); }
};

}  // namespace tolvane
