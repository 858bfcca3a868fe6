#include "ui/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tolvane {

namespace {

QString titleOrProgram(const QString& title)
{
    return title.isEmpty() ? Prompter::programTitle() : title;
}

QMessageBox::Icon boxIcon(Prompter::Icon icon)
{
    switch (icon) {
    case Prompter::Icon::Information: return QMessageBox::Information;
    case Prompter::Icon::Question: return QMessageBox::Question;
    case Prompter::Icon::Exclamation: return QMessageBox::Warning;
    case Prompter::Icon::Critical: return QMessageBox::Critical;
    case Prompter::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonAnswer {
    QMessageBox::StandardButton button;
    Prompter::Answer answer;
};

QList<ButtonAnswer> buttonsOf(Prompter::Buttons buttons)
{
    using A = Prompter::Answer;
    switch (buttons) {
    case Prompter::Buttons::OkCancel: return {{QMessageBox::Ok, A::Ok}, {QMessageBox::Cancel, A::Cancel}};
    case Prompter::Buttons::YesNo: return {{QMessageBox::Yes, A::Yes}, {QMessageBox::No, A::No}};
    case Prompter::Buttons::Ok: break;
    }
    return {{QMessageBox::Ok, A::Ok}};
}

// Message boxes belong to the window in front, so they open over it.
QWidget* owner()
{
    return QApplication::activeWindow();
}

}  // namespace

void QtPrompter::message(const QString& text, const QString& title, Icon icon)
{
    QMessageBox box(boxIcon(icon), titleOrProgram(title), text, QMessageBox::Ok, owner());
    box.setDefaultButton(QMessageBox::Ok);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // addresses and paths can be copied
    box.exec();
}

Prompter::Answer QtPrompter::question(const QString& text, const QString& title, Buttons buttons, Icon icon,
                                      Answer defaultAnswer)
{
    QMessageBox box(boxIcon(icon), titleOrProgram(title), text, QMessageBox::NoButton, owner());
    const QList<ButtonAnswer> choices = buttonsOf(buttons);
    for (const ButtonAnswer& choice : choices) {
        QPushButton* button = box.addButton(choice.button);
        if (choice.answer == defaultAnswer)
            box.setDefaultButton(button);
    }
    // Escape and the close box take the last choice: Cancel or No.
    box.setEscapeButton(box.button(choices.last().button));
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const ButtonAnswer& choice : choices)
        if (choice.button == clicked)
            return choice.answer;
    return choices.last().answer;
}

std::optional<QString> QtPrompter::input(const QString& prompt, const QString& title, const QString& proposed)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(owner(), titleOrProgram(title), prompt, QLineEdit::Normal, proposed, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtPrompter::openFileName(const QString& title, const QString& folder, const QString& filter)
{
    const QString name = QFileDialog::getOpenFileName(owner(), titleOrProgram(title), folder, filter);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QStringList> QtPrompter::openFileNames(const QString& title, const QString& folder,
                                                    const QString& filter)
{
    const QStringList names = QFileDialog::getOpenFileNames(owner(), titleOrProgram(title), folder, filter);
    if (names.isEmpty())
        return std::nullopt;
    return names;
}

std::optional<QString> QtPrompter::saveFileName(const QString& title, const QString& folder, const QString& filter)
{
    const QString name = QFileDialog::getSaveFileName(owner(), titleOrProgram(title), folder, filter);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

}  // namespace tolvane
