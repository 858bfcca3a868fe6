#pragma once

#include "base/Settings.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;

namespace tolvane {

class DialUp;
class Guard;
class MainWindowHooks;
class Program;
class TipBox;

// The preferences dialog "User Options": news server with its port, the
// number of connections to it and its encryption, dial-up entry, folders,
// limits, decode log and the server credentials.
class UserForm : public QDialog {
    Q_OBJECT
public:
    struct Tip;  // the text and place of one control's tip

    UserForm(Program& program, const DialUp& dialUpEntries, MainWindowHooks& mainWindow,
             QWidget* parent = nullptr);

    // Validates the entries and saves them; true only when everything was saved.
    bool saveSettings();
    // Ends the dialog's part: the main window takes over (the first start completes here).
    void ReturnToMain();

protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFormLayout* addTab(const QString& caption, const QString& explanation);
    void buildNetworkTab();
    void buildFillServerGroup(QVBoxLayout* page);
    void buildFilePathsTab();
    void buildAdvancedTab();
    void buildSecurityTab();
    void buildButtons();
    void installTips();
    void watchAsBackground(QWidget* widget);
    void connectChanges();
    void fitSize();

    void Form_Load();
    void loadStoredSettings();
    void loadFillServer();
    void proposeFirstStartSettings();
    void proposeDefaultFolders();
    void fillDialUpEntries();
    bool failsACheck();
    void saveEachSetting(Guard& step);
    void reloadSettings();

    void OK_Click();
    void Apply_Click();
    void Cancel_Click();
    void EnableSecurity_Click(bool value);
    void Encryption_Click();
    Encryption encryption() const;
    void setEncryption(Encryption encryption);
    void enableApply();

    Program& program_;
    const DialUp& dialUpEntries_;
    MainWindowHooks& mainWindow_;

    QTabWidget* SSTab1;
    QLineEdit* DefaultNews;
    QComboBox* RASPhone;
    QFormLayout* networkRows_ = nullptr;  // the Network tab's, to hide the dial-up row
    QSpinBox* ServerPort;
    QSpinBox* Connections;
    QComboBox* EncryptionChoice;
    QLineEdit* DataDir;
    QLineEdit* BinaryDir;
    QCheckBox* BinarySubFolder;
    QLineEdit* ArticleExpire;
    QLineEdit* LineMin;
    QCheckBox* LogFile;
    QCheckBox* EnableSecurity;
    QLabel* lblUser;
    QLabel* lblPassword;
    QLineEdit* UserName;
    QLineEdit* Password;
    QLineEdit* FillHost;
    QSpinBox* FillPort;
    QSpinBox* FillConnections;
    QComboBox* FillEncryption;
    QLineEdit* FillUser;
    QLineEdit* FillPassword;
    QPushButton* OK;
    QPushButton* Cancel;
    QPushButton* Apply;
    TipBox* tipBox_;
    QHash<const QObject*, const Tip*> tipOf_;
};

}  // namespace tolvane
