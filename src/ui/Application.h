#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

namespace tolvane {

class DialUp;
class HelpViewer;
class MainForm;
class Program;
class SplashForm;
class UserForm;
class WindowPlacement;

// One run of the program with its windows: the start-up window, the main
// window, the preferences dialog and the help viewer.
class Application : public QObject {
    Q_OBJECT
public:
    // `imageFormats`: what the picture viewer can read (QImageReader::supportedImageFormats()).
    Application(Program& program, const DialUp& dialUpEntries, QList<QByteArray> imageFormats);
    ~Application() override;

    // Shows the start-up window and takes the start as far as it goes on its own.
    void start();

    SplashForm& splash() { return *splash_; }
    MainForm* mainWindow() const { return mainWindow_.get(); }
    UserForm* preferences() const;
    HelpViewer* help() const { return help_.get(); }

    void showPreferences();
    void showHelp(int topic);
    void showAbout();

signals:
    // The run is over; nothing is left to save.
    void quitRequested();

private:
    void offerTutorial();
    void startProgram();

    Program& program_;
    const DialUp& dialUpEntries_;
    QList<QByteArray> imageFormats_;
    std::unique_ptr<SplashForm> splash_;
    std::unique_ptr<MainForm> mainWindow_;
    std::unique_ptr<HelpViewer> help_;
    QPointer<UserForm> preferences_;
    WindowPlacement* helpPlace_ = nullptr;  // the help viewer's, which owns it
};

}  // namespace tolvane
