#pragma once

#include <QObject>
#include <QString>

namespace tolvane {

class BatchRun;
class Program;

// The scheduler window without its widgets: the three fields of the starting
// time, each checked as it changes, the once-or-every-day choice, and OK.
class Scheduler : public QObject {
    Q_OBJECT
public:
    enum Field { Hour = 0, Minute = 1, Second = 2 };

    Scheduler(Program& program, BatchRun& batch, QObject* parent = nullptr);

    const QString& text(Field field) const { return texts_[field]; }
    // A changed field: a number out of its range is told and the field reset.
    // Gives the text the field holds afterwards.
    QString setText(Field field, const QString& text);
    bool everyday() const { return everyday_; }
    void setEveryday(bool everyday) { everyday_ = everyday; }

    // Schedules the run on the batch window; true when the scheduler may close.
    bool cmdOK_Click();

    // The number value of a field's text: its leading number, 0 when it has none.
    static double fieldValue(const QString& text);

signals:
    void changed();

private:
    Program& program_;
    BatchRun& batch_;
    QString texts_[3] = {QStringLiteral("12"), QStringLiteral("00"), QStringLiteral("00")};
    bool everyday_ = false;
};

}  // namespace tolvane
