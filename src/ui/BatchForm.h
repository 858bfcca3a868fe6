#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tolvane {

class BatchRun;
class DesktopNotice;
class Program;
class Schedule;

// "Global Batch Processing": the steps of an unattended run, the link it
// uses, and Run Now, Schedule and Cancel. The run and its state live in
// BatchRun; this window shows them and passes the user's choices on.
class BatchForm : public QWidget {
    Q_OBJECT
public:
    explicit BatchForm(Program& program, QWidget* parent = nullptr);
    ~BatchForm() override;

    BatchRun& run() { return *run_; }
    // The scheduler while it is open.
    Schedule* scheduler() const;

    // Where the end of a run is told when no Tolvane window is active (the session bus unless set).
    void setDesktopNotice(std::unique_ptr<DesktopNotice> notice);

    void cmdSchedule_Click();
    void cmdDialProps_Click();

    static QString noDialUpTip()
    {
        return QStringLiteral("No dial-up connection profiles were found "
                              "(NetworkManager is not running or has none).");
    }

    QLabel* Label1;
    QGroupBox* SSFrame1;
    QGroupBox* SSFrame2;
    QCheckBox* BatchNewHeader;
    QCheckBox* BatchFilter;
    QCheckBox* BatchGetBodies;
    QCheckBox* BatchDecode;
    QGroupBox* Frame1;
    QRadioButton* Direct;
    QRadioButton* DUN;
    QComboBox* cmbRASEntry;
    QPushButton* cmdDialProps;
    QCheckBox* Disconnect;
    QLabel* Label2;
    QLabel* InfoBox;
    QLabel* lblRasTry;
    QLabel* lblFilterFiles;  // the filter files the filter step applies
    QLabel* lblSummary;      // the last run's summary, one line per step
    QPushButton* cmdSchedule;
    QPushButton* cmdRunNow;
    QPushButton* cmdCancel;

signals:
    // A one-off run went through: the main window comes to the front.
    void mainWindowWanted();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void sync();
    void noticeRunEnd();

    Program& program_;
    BatchRun* run_;
    QPointer<Schedule> schedule_;
    std::unique_ptr<DesktopNotice> notice_;
    bool closeWhenRunEnds_ = false;
};

}  // namespace tolvane
