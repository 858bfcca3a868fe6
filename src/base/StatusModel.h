#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace tolvane {

// What the main window's status bar and online commands show. The core writes
// it; the window reads it on `changed`, which is throttled so that a stream of
// thousands of lines costs a few dozen repaints a second, not one per line.
class StatusModel : public QObject {
    Q_OBJECT
public:
    enum Tab { ArticlesTab = 0, NewsgroupsTab = 1 };
    enum Lamp { LampDisconnected, LampConnected, LampEncrypted };

    explicit StatusModel(QObject* parent = nullptr);

    // Each status text is kept for its tab (the text of the tab in front for
    // setCurrentStatus) and becomes the program's one status line: the window
    // shows the latest text set, whichever tab is open, so that an operation's
    // last text (its outcome) stays until the next one says something.
    void setCurrentStatus(const QString& text);
    void setGroupStatus(const QString& text);
    void setArticleStatus(const QString& text);
    void setBothStatus(const QString& text);
    // Puts back what the line showed before a passing text of the window's own
    // (a list being filled), without touching the texts kept for the tabs.
    void restoreStatusLine(const QString& text);
    void setInfoBox(const QString& text);
    // `encryption` names the protection of an encrypted link ("TLS 1.3, ..."):
    // the lamp then shows it; the caption stays "Connected" either way.
    void setConnectionIndicator(bool connected, const QString& encryption = {});
    void setGauge(int minimum, int maximum, int value);
    void setGaugeValue(int value);
    void setGaugeMaximum(int maximum);
    void setAnimationMode(int mode);
    void setOnlineEnabled(bool enabled);
    void setStopEnabled(bool enabled);
    void setCurrentTab(int tab);
    void setArticleData(const QString& text);
    void setFilterInfo(const QString& text);

    // Ask for an immediate screen update (the "repaint" of long procedures).
    void repaint();

    const QString& groupStatus() const { return groupStatus_; }
    const QString& articleStatus() const { return articleStatus_; }
    // The text kept for the tab in front.
    const QString& currentStatus() const;
    // The latest status text set, for any tab: what the status bar shows.
    const QString& statusLine() const { return statusLine_; }
    const QString& infoBox() const { return infoBox_; }
    const QString& statusLabel() const { return statusLabel_; }
    Lamp lamp() const { return lamp_; }
    const QString& encryption() const { return encryption_; }
    int gaugeMinimum() const { return gaugeMinimum_; }
    int gaugeMaximum() const { return gaugeMaximum_; }
    int gaugeValue() const { return gaugeValue_; }
    int animationMode() const { return animationMode_; }
    bool onlineEnabled() const { return onlineEnabled_; }
    bool stopEnabled() const { return stopEnabled_; }
    int currentTab() const { return currentTab_; }
    const QString& articleData() const { return articleData_; }
    const QString& filterInfo() const { return filterInfo_; }

signals:
    void changed();
    // Immediate signals for the states the window reacts to at once.
    void onlineEnabledChanged(bool enabled);
    void stopEnabledChanged(bool enabled);
    void animationModeChanged(int mode);

private:
    void touch();
    void showOnStatusLine(const QString& text);

    QString groupStatus_;
    QString articleStatus_;
    QString statusLine_;
    QString infoBox_;
    QString statusLabel_ = QStringLiteral("Disconnected");
    Lamp lamp_ = LampDisconnected;
    QString encryption_;
    int gaugeMinimum_ = 0;
    int gaugeMaximum_ = 100;
    int gaugeValue_ = 0;
    int animationMode_ = 0;
    bool onlineEnabled_ = true;
    bool stopEnabled_ = false;
    int currentTab_ = ArticlesTab;
    QString articleData_;
    QString filterInfo_;
    QTimer throttle_;
};

}  // namespace tolvane
