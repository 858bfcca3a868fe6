#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tolvane {

// The start-up window, later the about box. Its button does what its caption says.
class SplashForm : public QDialog {
    Q_OBJECT
public:
    explicit SplashForm(QWidget* parent = nullptr);

    static QString startCaption() { return QStringLiteral("Start Tolvane..."); }
    static QString startingCaption() { return QStringLiteral("Starting..."); }
    static QString exitCaption() { return QStringLiteral("Exit Tolvane"); }
    static QString aboutCaption() { return QStringLiteral("OK"); }

    // Shows the window centred on the screen (that of `over`, when given) with the focus on its button.
    void present(const QWidget* over = nullptr);
    // The one start error: the program cannot show pictures.
    void showStartError(const QString& advice);
    void setButtonCaption(const QString& caption);
    void showLoading();
    void showAsAbout(const QWidget* over = nullptr);

signals:
    void startRequested();
    void exitRequested();

protected:
    // Escape and the window manager's close act like the button, except that
    // they never start anything.
    void reject() override;

private:
    void Load_Click();
    void fitSize();

    QLabel* heading_;
    QLabel* paragraph_;
    QLabel* loading_;
    QPushButton* load_;
};

}  // namespace tolvane
