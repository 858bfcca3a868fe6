#include "ui/UserForm.h"

#include "base/DialUp.h"
#include "base/Guard.h"
#include "base/Prompter.h"
#include "base/SettingsKeys.h"
#include "program/MainWindowHooks.h"
#include "program/Program.h"
#include "ui/LayoutUnits.h"
#include "ui/TipBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <array>
#include <functional>

namespace tolvane {

// A tip: shown over the dialog half a second after the pointer reaches one of
// `widgets`, at top/left layout units of the dialog.
struct UserForm::Tip {
    std::array<const char*, 2> widgets;
    const char* text;
    int top;
    int left;
};

namespace {

const std::array<UserForm::Tip, 13>& tips()
{
    static const std::array<UserForm::Tip, 13> table{{
        {{"DefaultNews", "Label3"},
         "Enter the network address for your News Server here.  If you do not know the address of your news "
         "server, contact your Internet Service Provider.",
         2200, 2200},
        {{"Label6", nullptr},
         "If you use Dial-up Networking, you may select one of your configured connections as the default "
         "method for Tolvane to connect to the Internet when you are not already connected.",
         2600, 2200},
        {{"DataDir", "Label2"}, "Tolvane will use this folder to store encoded files retrieved from your news server.",
         2400, 2200},
        {{"BinaryDir", "Label4"}, "Tolvane will use this folder to store binary files retrieved from your news server.",
         3000, 2200},
        {{"ArticleExpire", "Label1"},
         "Articles will be maintained in the Tolvane database for the number of days you specify here, after which "
         "they will be deleted.",
         2200, 2200},
        {{"LineMin", "Label5"},
         "Any articles that are less than the number you specify here will be automatically removed from the "
         "Tolvane database.",
         2500, 2200},
        {{"LogFile", nullptr},
         "If you select this option, Tolvane will generate a log file called Trace.Log in the Tolvane application "
         "directory.",
         3600, 2200},
        {{"EnableSecurity", nullptr},
         "If you select this option, Tolvane will pass your logon credentials on to your news server.", 2200, 2200},
        {{"ServerPort", "Label7"},
         "Enter the port your news server listens on: usually 119, or 563 for TLS from the first byte (NNTPS).",
         2400, 2200},
        {{"Connections", "Label9"},
         "How many connections to the news server body retrieval opens at once; providers allow a certain "
         "number per account.",
         2400, 2200},
        {{"Encryption", "Label8"},
         "Choose how Tolvane protects the connection: TLS from the first byte (NNTPS), or STARTTLS, which "
         "encrypts a plain connection before anything else is sent.  Ask your provider which one it offers.",
         2500, 2200},
        {{"FillHost", "LabelFill"},
         "A second news server, asked by message-id for the articles your news server does not have.  Leave it "
         "empty for none.",
         3300, 2200},
        {{"FillUser", "LabelFillUser"},
         "Leave the user name empty when the fill server needs no log-on; the password is kept in the desktop "
         "keyring.",
         3800, 2200},
    }};
    return table;
}

constexpr int FilePathsTab = 1;

// The encryption choices in the order the list shows them.
constexpr std::array<Encryption, 3> EncryptionChoices{Encryption::None, Encryption::Tls, Encryption::StartTls};

// The port in the store, when it is one; else `otherwise`.
quint16 storedPort(const QString& text, quint16 otherwise)
{
    const double port = std::nearbyint(Settings::leadingNumber(text));
    return port >= 1 && port <= 65535 ? static_cast<quint16>(port) : otherwise;
}

QString location(const char* procedure)
{
    return QStringLiteral("Form: UserForm (%1)").arg(QLatin1String(procedure));
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Folders are saved without a trailing separator; the root folder stays what it is.
QString withoutTrailingSeparator(const QString& folder)
{
    if (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
        return folder.chopped(1);
    return folder;
}

template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QComboBox* encryptionChoice(const char* name)
{
    auto* choice = named(new QComboBox, name);
    choice->addItem(QStringLiteral("None"));
    choice->addItem(QStringLiteral("TLS (NNTPS)"));
    choice->addItem(QStringLiteral("STARTTLS"));
    choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    choice->setMinimumWidth(choice->sizeHint().width());  // whole texts
    return choice;
}

QSpinBox* numberBox(const char* name, int most, int value)
{
    auto* box = named(new QSpinBox, name);
    box->setRange(1, most);
    box->setValue(value);
    return box;
}

Encryption encryptionOf(const QComboBox* choice)
{
    const int index = choice->currentIndex();
    return index >= 0 && index < int(EncryptionChoices.size()) ? EncryptionChoices[index] : Encryption::None;
}

void chooseEncryption(QComboBox* choice, Encryption encryption)
{
    const auto* at = std::find(EncryptionChoices.begin(), EncryptionChoices.end(), encryption);
    choice->setCurrentIndex(int(at - EncryptionChoices.begin()));
}

// A port that is the usual one of an encryption follows the choice; a port of
// the user's own stays.
void followEncryption(QSpinBox* port, const QComboBox* choice)
{
    const int shown = port->value();
    for (const Encryption other : EncryptionChoices)
        if (shown == Settings::defaultPort(other)) {
            port->setValue(Settings::defaultPort(encryptionOf(choice)));
            break;
        }
}

// A port and a connection count side by side.
QHBoxLayout* portRow(QSpinBox* port, QLabel* label, QSpinBox* connections, int gap)
{
    auto* row = new QHBoxLayout;
    row->addWidget(port);
    row->addSpacing(gap);  // apart from the port
    row->addWidget(label);
    row->addWidget(connections);
    row->addStretch(1);
    return row;
}

}  // namespace

UserForm::UserForm(Program& program, const DialUp& dialUpEntries, MainWindowHooks& mainWindow, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      program_(program),
      dialUpEntries_(dialUpEntries),
      mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("UserForm"));
    setWindowTitle(QStringLiteral("User Options"));

    SSTab1 = named(new QTabWidget(this), "SSTab1");
    SSTab1->setUsesScrollButtons(false);  // all four captions whole: fitSize() counts them
    SSTab1->setElideMode(Qt::ElideNone);
    buildNetworkTab();
    buildFilePathsTab();
    buildAdvancedTab();
    buildSecurityTab();
    buildButtons();

    tipBox_ = new TipBox(this);
    installTips();
    EnableSecurity_Click(false);
    connectChanges();
    fitSize();
    Form_Load();
}

QFormLayout* UserForm::addTab(const QString& caption, const QString& explanation)
{
    auto* page = new QWidget(SSTab1);
    auto* text = new QLabel(explanation, page);
    text->setWordWrap(true);
    auto* frame = new QGroupBox(QStringLiteral("Settings"), page);
    frame->setObjectName(QStringLiteral("Frame%1").arg(SSTab1->count() + 1));
    watchAsBackground(page);
    watchAsBackground(frame);
    auto* controls = new QFormLayout(frame);
    controls->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(text);
    layout->addWidget(frame);
    layout->addStretch(1);
    SSTab1->addTab(page, caption);
    return controls;
}

void UserForm::buildNetworkTab()
{
    QFormLayout* controls =
        addTab(QStringLiteral("Network"),
               QStringLiteral("Enter all of your network connectivity information on this tab.  If you do not know "
                              "your news server name, contact your Internet service provider."));
    DefaultNews = named(new QLineEdit, "DefaultNews");
    RASPhone = named(new QComboBox, "RASPhone");
    controls->addRow(named(new QLabel(QStringLiteral("Default News Server:")), "Label3"), DefaultNews);
    controls->addRow(named(new QLabel(QStringLiteral("Default Dial-Up Entry:")), "Label6"), RASPhone);
    networkRows_ = controls;
    ServerPort = numberBox("ServerPort", 65535, Settings::defaultPort(Encryption::None));
    EncryptionChoice = encryptionChoice("Encryption");
    Connections = numberBox("Connections", Settings::MostConnections, Settings::DefaultConnections);
    const int gap = LayoutUnits::of(this).xPixels(240);
    controls->addRow(named(new QLabel(QStringLiteral("Server Port:")), "Label7"),
                     portRow(ServerPort, named(new QLabel(QStringLiteral("Connections:")), "Label9"), Connections, gap));
    controls->addRow(named(new QLabel(QStringLiteral("Encryption:")), "Label8"), EncryptionChoice);
    buildFillServerGroup(static_cast<QVBoxLayout*>(controls->parentWidget()->parentWidget()->layout()));
}

// A second server, asked only for the articles the news server lacks; below
// the news server's frame on its page.
void UserForm::buildFillServerGroup(QVBoxLayout* page)
{
    auto* frame = named(new QGroupBox(QStringLiteral("Fill Server")), "FillFrame");
    watchAsBackground(frame);
    auto* controls = new QFormLayout(frame);
    controls->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    FillHost = named(new QLineEdit, "FillHost");
    FillHost->setPlaceholderText(QStringLiteral("none"));
    FillPort = numberBox("FillPort", 65535, Settings::defaultPort(Encryption::None));
    FillConnections = numberBox("FillConnections", Settings::MostConnections, Settings::DefaultFillConnections);
    FillEncryption = encryptionChoice("FillEncryption");
    FillUser = named(new QLineEdit, "FillUser");
    FillPassword = named(new QLineEdit, "FillPassword");
    FillPassword->setEchoMode(QLineEdit::Password);
    FillPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    controls->addRow(named(new QLabel(QStringLiteral("Fill Server:")), "LabelFill"), FillHost);
    controls->addRow(named(new QLabel(QStringLiteral("Server Port:")), "LabelFillPort"),
                     portRow(FillPort, named(new QLabel(QStringLiteral("Connections:")), "LabelFillConnections"),
                             FillConnections, LayoutUnits::of(this).xPixels(240)));
    controls->addRow(named(new QLabel(QStringLiteral("Encryption:")), "LabelFillEncryption"), FillEncryption);
    controls->addRow(named(new QLabel(QStringLiteral("User Name:")), "LabelFillUser"), FillUser);
    controls->addRow(named(new QLabel(QStringLiteral("Password:")), "LabelFillPassword"), FillPassword);
    page->insertWidget(page->count() - 1, frame);  // above the stretch
}

void UserForm::buildFilePathsTab()
{
    QFormLayout* controls =
        addTab(QStringLiteral("File Paths"),
               QStringLiteral("The file paths stored on this tab may be any folder you can write to, on a local "
                              "drive, a mounted drive or a network path."));
    controls->setRowWrapPolicy(QFormLayout::WrapAllRows);  // paths get the frame's whole width
    DataDir = named(new QLineEdit, "DataDir");
    BinaryDir = named(new QLineEdit, "BinaryDir");
    BinarySubFolder =
        named(new QCheckBox(QStringLiteral("Store Retrieved Binaries in Separate Sub-Folders")), "BinarySubFolder");
    controls->addRow(named(new QLabel(QStringLiteral("Data Storage Directory:")), "Label2"), DataDir);
    controls->addRow(named(new QLabel(QStringLiteral("Binary Storage Directory:")), "Label4"), BinaryDir);
    controls->addRow(BinarySubFolder);
}

void UserForm::buildAdvancedTab()
{
    QFormLayout* controls =
        addTab(QStringLiteral("Advanced"),
               QStringLiteral("The settings on this tab are provided to allow for additional user "
                              "configurability.  None of the settings on this tab are required."));
    ArticleExpire = named(new QLineEdit(QStringLiteral("7")), "ArticleExpire");
    LineMin = named(new QLineEdit(QStringLiteral("20")), "LineMin");
    for (QLineEdit* number : {ArticleExpire, LineMin}) {
        number->setValidator(new QIntValidator(0, 32767, number));
        number->setMaximumWidth(number->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    }
    LogFile = named(new QCheckBox(QStringLiteral("Generate a Trace Log for Decoded Binaries")), "LogFile");
    controls->addRow(named(new QLabel(QStringLiteral("Articles Expire After How Many Days:")), "Label1"),
                     ArticleExpire);
    controls->addRow(named(new QLabel(QStringLiteral("Minimum Number of Article Lines:")), "Label5"), LineMin);
    controls->addRow(LogFile);
}

void UserForm::buildSecurityTab()
{
    QFormLayout* controls =
        addTab(QStringLiteral("Security"),
               QStringLiteral("Some Usenet providers require authorization for access to the service.  Enter your "
                              "credentials in this form."));
    EnableSecurity = named(new QCheckBox(QStringLiteral("News Server Requires Authorization")), "EnableSecurity");
    UserName = named(new QLineEdit, "UserName");
    Password = named(new QLineEdit, "Password");
    Password->setEchoMode(QLineEdit::Password);
    Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*" for each character
    lblUser = named(new QLabel(QStringLiteral("User Name:")), "lblUser");
    lblPassword = named(new QLabel(QStringLiteral("Password:")), "lblPassword");
    controls->addRow(EnableSecurity);
    controls->addRow(lblUser, UserName);
    controls->addRow(lblPassword, Password);
}

void UserForm::buildButtons()
{
    auto* buttons = new QDialogButtonBox(this);
    OK = named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "UpdateRegistry");
    Cancel = named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), "Cancel");
    Apply = named(buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole), "Apply");
    OK->setDefault(true);
    connect(OK, &QPushButton::clicked, this, &UserForm::OK_Click);
    connect(Cancel, &QPushButton::clicked, this, &UserForm::Cancel_Click);
    connect(Apply, &QPushButton::clicked, this, &UserForm::Apply_Click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SSTab1, 1);
    layout->addWidget(buttons);
}

void UserForm::installTips()
{
    for (const Tip& tip : tips())
        for (const char* name : tip.widgets)
            if (name)
                if (auto* widget = findChild<QWidget*>(QLatin1String(name))) {
                    QList<QWidget*> parts{widget};
                    if (qobject_cast<QSpinBox*>(widget))  // the pointer is over its text part
                        parts.append(widget->findChild<QLineEdit*>());
                    for (QWidget* part : parts) {
                        tipOf_.insert(part, &tip);
                        part->setMouseTracking(true);
                        part->installEventFilter(this);
                    }
                }
    watchAsBackground(SSTab1);
    watchAsBackground(SSTab1->tabBar());
}

// Moving over the tab control or a "Settings" frame puts the tip away.
void UserForm::watchAsBackground(QWidget* widget)
{
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

void UserForm::connectChanges()
{
    for (QLineEdit* box :
         {DefaultNews, DataDir, BinaryDir, ArticleExpire, LineMin, UserName, Password, FillHost, FillUser, FillPassword})
        connect(box, &QLineEdit::textChanged, this, &UserForm::enableApply);
    connect(RASPhone, &QComboBox::currentIndexChanged, this, &UserForm::enableApply);
    for (QSpinBox* number : {ServerPort, Connections, FillPort, FillConnections})
        connect(number, &QSpinBox::valueChanged, this, &UserForm::enableApply);
    connect(EncryptionChoice, &QComboBox::currentIndexChanged, this, &UserForm::Encryption_Click);
    connect(FillEncryption, &QComboBox::currentIndexChanged, this, [this] {
        enableApply();
        followEncryption(FillPort, FillEncryption);
    });
    connect(LogFile, &QCheckBox::toggled, this, &UserForm::enableApply);
    connect(EnableSecurity, &QCheckBox::toggled, this, &UserForm::EnableSecurity_Click);
    // BinarySubFolder leaves Apply as it is; its value is saved with the rest all the same.
}

void UserForm::fitSize()
{
    // The rows were added after each frame joined its page: the pages still measure empty frames.
    for (QGroupBox* frame : SSTab1->findChildren<QGroupBox*>())
        frame->updateGeometry();
    // The designed 5415 x 4575 layout units, grown when the texts need more.
    const QSize design = LayoutUnits::of(this).pixels(5415, 4575);
    const int width = std::max(design.width(), layout()->totalMinimumSize().width());
    setFixedSize(width, std::max(design.height(), layout()->totalHeightForWidth(width)));
}

void UserForm::Form_Load()
{
    if (program_.startup.FirstRun == 0) {
        loadStoredSettings();
        // A start whose preferences were cancelled stored no folders yet: the ones it runs on are proposed.
        proposeDefaultFolders();
    } else {
        proposeFirstStartSettings();
    }
    fillDialUpEntries();
    Apply->setEnabled(false);
}

void UserForm::loadStoredSettings()
{
    // Opening from the menu refreshes these in-memory copies from the store.
    Settings& s = program_.settings;
    s.DataFileLoc = s.value(key::DataFileLoc);
    s.BinaryFileLoc = s.value(key::BinaryFileLoc);
    s.DialUpEntry = s.value(key::DialUpEntry);
    s.Authorization = s.value(key::Authorization);
    s.UserName = s.value(key::UserName);
    s.Password = s.readPassword();
    s.BinarySubFolder = s.value(key::BinarySubFolder);
    s.TraceLog = s.value(key::TraceLog);

    DataDir->setText(s.DataFileLoc);
    BinaryDir->setText(s.BinaryFileLoc);
    DefaultNews->setText(s.value(key::LastHost));
    {
        const QSignalBlocker quiet(EncryptionChoice);  // the stored port is shown as it is
        setEncryption(Settings::encryptionFrom(s.value(key::NNTPEncryption)).value_or(s.NNTPEncryption));
    }
    ServerPort->setValue(storedPort(s.value(key::NNTPPort, QStringLiteral("119")),
                                    s.NNTPPort > 0 ? s.NNTPPort : Settings::defaultPort(encryption())));
    Connections->setValue(Settings::connectionsFrom(s.value(key::Connections)));
    LineMin->setText(s.value(key::LineMinimum));
    ArticleExpire->setText(s.value(key::ArticleExpire));
    UserName->setText(s.UserName);
    Password->setText(s.Password);
    EnableSecurity->setChecked(s.Authorization == QLatin1String("1"));
    loadFillServer();
    BinarySubFolder->setChecked(s.BinarySubFolder == QLatin1String("1"));
    LogFile->setChecked(s.TraceLog == QLatin1String("1"));
}

void UserForm::loadFillServer()
{
    Settings& s = program_.settings;
    FillHost->setText(s.value(key::FillHost));
    {
        const QSignalBlocker quiet(FillEncryption);  // the stored port is shown as it is
        chooseEncryption(FillEncryption, Settings::encryptionFrom(s.value(key::FillEncryption)).value_or(s.FillEncryption));
    }
    FillPort->setValue(storedPort(s.value(key::FillPort), Settings::defaultPort(encryptionOf(FillEncryption))));
    FillConnections->setValue(Settings::connectionsFrom(s.value(key::FillConnections), Settings::DefaultFillConnections));
    FillUser->setText(s.value(key::FillUser));
    FillPassword->setText(FillUser->text().isEmpty() ? QString() : s.readFillPassword());
}

void UserForm::proposeFirstStartSettings()
{
    Settings& s = program_.settings;
    Guard step(program_.errors, location("Form_Load"));
    step([&] { s.setValue(key::ListRetrieved, Settings::fromDateTime(QDateTime::currentDateTime())); });
    for (const char* key : {"MultiSense", "CompareBin", "DecodeDelete", "AggressiveFlush", "AutoDecode"})
        step([&] { s.setValue(QLatin1String(key), QStringLiteral("1")); });
    step([&] { s.setValue(key::ShowThumbs, QStringLiteral("0")); });
    s.makeProgramFolders(program_.errors, location("Form_Load"));
    proposeDefaultFolders();
}

// The program folder's Data and Binaries, where no folder is chosen yet.
void UserForm::proposeDefaultFolders()
{
    const QString folder = program_.settings.programFolder();
    if (DataDir->text().trimmed().isEmpty())
        DataDir->setText(folder + QStringLiteral("/Data"));
    if (BinaryDir->text().trimmed().isEmpty())
        BinaryDir->setText(folder + QStringLiteral("/Binaries"));
}

void UserForm::fillDialUpEntries()
{
    // Without a dial-up link set up on this machine the row would only name a feature it lacks.
    if (!program_.startup.DialUpAvailable) {
        RASPhone->setEnabled(false);
        networkRows_->setRowVisible(RASPhone, false);
        return;
    }
    Guard step(program_.errors, location("Form_Load"));
    RASPhone->clear();
    QStringList names;
    step([&] {
        for (int entry = 0; entry < dialUpEntries_.entryCount(); ++entry)
            names.append(dialUpEntries_.entryName(entry));
    });
    names.sort(Qt::CaseInsensitive);
    RASPhone->addItems(names);
    RASPhone->setCurrentIndex(names.indexOf(program_.settings.DialUpEntry));
}

bool UserForm::saveSettings()
{
    if (failsACheck())
        return false;
    Guard step(program_.errors, location("DoUpdateRegistry"));
    saveEachSetting(step);
    return !step.left();
}

bool UserForm::failsACheck()
{
    struct Check {
        std::function<bool()> fails;
        QString message;
        QLineEdit* folderBox = nullptr;  // brought to the front with the focus in it
    };
    const auto isFolder = [](const QLineEdit* box) { return QFileInfo(box->text()).isDir(); };
    const bool security = EnableSecurity->isChecked();
    const QString noNewFolders = QStringLiteral(
        "The present version does not create new folders.  Either create the folder you specified as your %1, or "
        "enter the path to an existing directory.");
    const Check checks[] = {
        {[&] { return DefaultNews->text().trimmed().isEmpty(); },
         QStringLiteral("You must specify a default news server.")},
        {[&] { return program_.startup.DialUpAvailable && RASPhone->currentIndex() < 0; },
         QStringLiteral("You must specify a default dial-up entry.")},
        {[&] { return DataDir->text().isEmpty(); }, QStringLiteral("You must specify a default data directory.")},
        {[&] { return BinaryDir->text().isEmpty(); }, QStringLiteral("You must specify a default binary directory.")},
        {[&] { return !isFolder(DataDir); }, noNewFolders.arg(QStringLiteral("Data Storage Directory")), DataDir},
        {[&] { return !isFolder(BinaryDir); }, noNewFolders.arg(QStringLiteral("Binary Storage Directory")),
         BinaryDir},
        {[&] { return security && UserName->text().isEmpty(); },
         QStringLiteral("You must specify a User Name when security is enabled.")},
        {[&] { return security && Password->text().isEmpty(); },
         QStringLiteral("You must specify a Password when security is enabled.")},
    };
    for (const Check& check : checks) {
        if (!check.fails())
            continue;
        program_.prompter.message(check.message);
        if (check.folderBox) {
            SSTab1->setCurrentIndex(FilePathsTab);
            check.folderBox->setFocus();
        }
        return true;
    }
    return false;
}

void UserForm::saveEachSetting(Guard& step)
{
    Settings& s = program_.settings;
    const auto save = [&](const QString& name, const QString& value) {
        step([&] { s.setValue(name, value); });
    };
    save(key::DataFileLoc, withoutTrailingSeparator(DataDir->text()));
    save(key::BinaryFileLoc, withoutTrailingSeparator(BinaryDir->text()));
    save(key::LastHost, DefaultNews->text().trimmed());
    save(key::NNTPPort, QString::number(ServerPort->value()));
    save(key::Connections, QString::number(Connections->value()));
    save(key::NNTPEncryption, Settings::encryptionText(encryption()));
    save(key::Authorization, flag(EnableSecurity->isChecked()));
    if (EnableSecurity->isChecked()) {
        save(key::UserName, UserName->text());
        step([&] { s.savePassword(Password->text()); });
    }
    save(key::FillHost, FillHost->text().trimmed());
    save(key::FillPort, QString::number(FillPort->value()));
    save(key::FillEncryption, Settings::encryptionText(encryptionOf(FillEncryption)));
    save(key::FillConnections, QString::number(FillConnections->value()));
    save(key::FillUser, FillUser->text().trimmed());
    // Without a user name the fill server's password is not kept either.
    step([&] { s.saveFillPassword(FillUser->text().trimmed().isEmpty() ? QString() : FillPassword->text()); });
    save(key::TraceLog, flag(LogFile->isChecked()));
    save(key::BinarySubFolder, flag(BinarySubFolder->isChecked()));
    if (program_.startup.DialUpAvailable)
        save(key::DialUpEntry, RASPhone->currentText());
    for (QLineEdit* number : {LineMin, ArticleExpire})
        if (number->text().isEmpty())
            number->setText(QStringLiteral("0"));
    save(key::LineMinimum, LineMin->text());
    save(key::ArticleExpire, ArticleExpire->text());
    save(key::Version, QStringLiteral("1.0"));
}

// The saved settings become the program's. The main window stays where the
// user has put it: its stored place was read when the program started.
void UserForm::reloadSettings()
{
    program_.settings.loadSettings(program_.errors, program_.options, [](const QRect&) {});
    program_.dialUp.DialUpEntry = program_.settings.DialUpEntry;
}

void UserForm::OK_Click()
{
    if (!saveSettings())
        return;
    reloadSettings();
    program_.status.setCurrentStatus(QStringLiteral("Preferences saved."));  // in place of what they lacked
    ReturnToMain();
}

void UserForm::Apply_Click()
{
    if (!saveSettings())
        return;
    reloadSettings();
    Apply->setEnabled(false);
}

void UserForm::Cancel_Click()
{
    tipBox_->hide();
    hide();
    if (program_.startup.FirstRun != 1)
        return;
    // A first start left with Cancel still starts, on the default folders and
    // without a news server; the status line says what is missing, and the
    // preferences come back at the next start until they are saved.
    const Outcome started = program_.startup.startWithoutPreferences(mainWindow_);
    program_.status.setCurrentStatus(started.reasons.constLast());
    if (auto* window = dynamic_cast<QWidget*>(&mainWindow_))  // the hooks are the main window's
        window->show();
    deleteLater();
}

void UserForm::reject()
{
    Cancel_Click();
}

void UserForm::ReturnToMain()
{
    tipBox_->hide();
    program_.startup.FirstRun = 0;
    hide();
    program_.startup.InitMainForm(mainWindow_);
    if (auto* window = dynamic_cast<QWidget*>(&mainWindow_))  // the hooks are the main window's
        window->show();
    deleteLater();
}

void UserForm::EnableSecurity_Click(bool value)
{
    enableApply();
    for (QWidget* credential : std::initializer_list<QWidget*>{lblUser, lblPassword, UserName, Password})
        credential->setEnabled(value);
}

Encryption UserForm::encryption() const
{
    return encryptionOf(EncryptionChoice);
}

void UserForm::setEncryption(Encryption encryption)
{
    chooseEncryption(EncryptionChoice, encryption);
}

void UserForm::Encryption_Click()
{
    enableApply();
    followEncryption(ServerPort, EncryptionChoice);
}

void UserForm::enableApply()
{
    Apply->setEnabled(true);
}

bool UserForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseMove)
        return false;
    const auto* move = static_cast<QMouseEvent*>(event);
    if (move->buttons() != Qt::NoButton)
        return false;
    if (const Tip* tip = tipOf_.value(watched)) {
        tipBox_->arm(QString::fromLatin1(tip->text), tip->top, tip->left);
        return true;  // a control's own move is not a move over the frame behind it
    }
    // Moves over other controls travel up to here too; only the background itself counts.
    if (!static_cast<QWidget*>(watched)->childAt(move->position().toPoint()))
        tipBox_->hide();
    return false;
}

}  // namespace tolvane
