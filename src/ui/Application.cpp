#include "ui/Application.h"

#include "base/Failure.h"
#include "base/Prompter.h"
#include "program/Program.h"
#include "ui/HelpViewer.h"
#include "ui/ImageFormats.h"
#include "ui/MainForm.h"
#include "ui/SplashForm.h"
#include "ui/UserForm.h"
#include "ui/WindowPlacement.h"

namespace tolvane {

namespace {
const QString TutorialMarker = QStringLiteral("TutorialOffered");
}

Application::Application(Program& program, const DialUp& dialUpEntries, QList<QByteArray> imageFormats)
    : program_(program),
      dialUpEntries_(dialUpEntries),
      imageFormats_(std::move(imageFormats)),
      splash_(std::make_unique<SplashForm>())
{
    connect(splash_.get(), &SplashForm::startRequested, this, &Application::startProgram);
    connect(splash_.get(), &SplashForm::exitRequested, this, &Application::quitRequested);
}

Application::~Application()
{
    delete preferences_.data();  // a first-start dialog has no parent to take it along
}

UserForm* Application::preferences() const
{
    return preferences_;
}

void Application::start()
{
    const QList<ImageFormat> missing = missingImageFormats(imageFormats_);
    if (!missing.isEmpty()) {
        // Nothing else starts: no settings are read or written, no database is made.
        splash_->showStartError(missingFormatsAdvice(missing));
        return;
    }
    splash_->present();
    if (program_.settings.value(TutorialMarker) != QLatin1String("1")) {
        offerTutorial();
        return;
    }
    splash_->setButtonCaption(SplashForm::startingCaption());
    startProgram();
}

// Offered once per account; on No the start-up window waits for its button.
void Application::offerTutorial()
{
    try {
        program_.settings.setValue(TutorialMarker, QStringLiteral("1"));
    } catch (const Failure&) {
        // A settings file that cannot be written only means the offer comes again next time.
    }
    const auto answer = program_.prompter.question(
        QStringLiteral("Would you like to go through a Step-by-step Tutorial on using Tolvane?"),
        QStringLiteral("Tolvane Tutorial"), Prompter::Buttons::YesNo, Prompter::Icon::Question,
        Prompter::Answer::Yes);
    if (answer != Prompter::Answer::Yes)
        return;
    startProgram();
    showHelp(HelpViewer::Tutorial);
}

void Application::startProgram()
{
    if (mainWindow_)
        return;
    splash_->showLoading();
    mainWindow_ = std::make_unique<MainForm>(program_);
    MainForm& window = *mainWindow_;
    connect(&window, &MainForm::preferencesRequested, this, &Application::showPreferences);
    connect(&window, &MainForm::firstStartPreferencesRequested, this, &Application::showPreferences);
    connect(&window, &MainForm::helpRequested, this, &Application::showHelp);
    connect(&window, &MainForm::aboutRequested, this, &Application::showAbout);
    program_.startup.InitMainForm(window);
    window.repaint();
    splash_->hide();
}

// A dialog left with Cancel comes back with its edits; after OK a new one reads the settings.
void Application::showPreferences()
{
    if (!preferences_) {
        // Over the main window when there is one to sit over; on a first start, centred on the screen.
        QWidget* owner = mainWindow_->isVisible() ? mainWindow_.get() : nullptr;
        preferences_ = new UserForm(program_, dialUpEntries_, *mainWindow_, owner);
        WindowPlacement::keep(*preferences_, program_.settings, program_.errors, QStringLiteral("UserForm"),
                              mainWindow_.get());
    }
    preferences_->show();
    preferences_->raise();
    preferences_->activateWindow();
}

void Application::showHelp(int topic)
{
    if (!help_) {
        help_ = std::make_unique<HelpViewer>();
        helpPlace_ = WindowPlacement::keep(*help_, program_.settings, program_.errors, QStringLiteral("HelpViewer"),
                                           mainWindow_.get());
    }
    // The help never hides the preferences it explains: beside them, or once they are closed.
    if (preferences_ && preferences_->isVisible() && !helpPlace_->moveBeside(preferences_->frameGeometry())) {
        connect(preferences_, &QDialog::finished, this, [this, topic] { showHelp(topic); },
                Qt::SingleShotConnection);
        return;
    }
    help_->showTopic(topic);
}

void Application::showAbout()
{
    splash_->showAsAbout(mainWindow_.get());
}

}  // namespace tolvane
