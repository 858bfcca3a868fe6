#include "batch/Scheduler.h"

#include "base/Guard.h"
#include "base/Prompter.h"
#include "base/Settings.h"
#include "batch/BatchRun.h"
#include "program/Program.h"

namespace tolvane {

namespace {

struct FieldRule {
    const char* location;
    int highest;
    const char* message;
    const char* reset;
};

const FieldRule Rules[] = {
    {"Form: Schedule (Hour_Change)", 23, "You must enter a value between 0 and 23.", "12"},
    {"Form: Schedule (Minute_Change)", 59, "You must enter a value between 0 and 59.", "00"},
    {"Form: Schedule (Second_Change)", 59, "You must enter a value between 0 and 59.", "00"},
};

}  // namespace

Scheduler::Scheduler(Program& program, BatchRun& batch, QObject* parent)
    : QObject(parent), program_(program), batch_(batch)
{
}

double Scheduler::fieldValue(const QString& text)
{
    return Settings::leadingNumber(text);
}

QString Scheduler::setText(Field field, const QString& text)
{
    const FieldRule& rule = Rules[field];
    Guard step(program_.errors, QString::fromLatin1(rule.location));
    texts_[field] = text;
    const double value = fieldValue(text);
    if (value < 0 || value > rule.highest) {
        step([&] { program_.prompter.message(QString::fromLatin1(rule.message)); });
        texts_[field] = QString::fromLatin1(rule.reset);
    }
    emit changed();
    return texts_[field];
}

bool Scheduler::cmdOK_Click()
{
    return batch_.scheduleRun(texts_[Hour], texts_[Minute], texts_[Second], everyday_);
}

}  // namespace tolvane
