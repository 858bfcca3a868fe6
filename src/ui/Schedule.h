#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tolvane {

class BatchRun;
class Program;
class Scheduler;

// "Global Batch Processing Scheduler": the time of day of the batch run, once
// or every day. OK starts the batch window's countdown.
class Schedule : public QDialog {
    Q_OBJECT
public:
    Schedule(Program& program, BatchRun& batch, QWidget* parent);

    Scheduler& model() { return *model_; }
    void cmdOK_Click();

    QLabel* Label1;
    QGroupBox* Frame1;
    QLabel* Label2;
    QLineEdit* Hour;
    QLineEdit* Minute;
    QLineEdit* Second;
    QRadioButton* Today;
    QRadioButton* Everyday;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Scheduler* model_;
};

}  // namespace tolvane
