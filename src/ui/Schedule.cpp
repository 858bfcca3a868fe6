#include "ui/Schedule.h"

#include "base/Guard.h"
#include "batch/Scheduler.h"
#include "program/Program.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

namespace {

QLineEdit* timeField(const QString& name, const QString& text, QWidget* parent)
{
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setAlignment(Qt::AlignCenter);
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 16);
    return field;
}

QLabel* colon(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral(":"), parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

Schedule::Schedule(Program& program, BatchRun& batch, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      model_(new Scheduler(program, batch, this))
{
    setObjectName(QStringLiteral("Schedule"));
    setWindowTitle(QStringLiteral("Global Batch Processing Scheduler"));
    setModal(false);

    Label1 = new QLabel(
        QStringLiteral("Enter the appropriate scheduling information for this Global Batch Processing session."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Frame1 = new QGroupBox(QStringLiteral("Enter Scheduler Options"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Label2 = new QLabel(QStringLiteral("Starting Time:"), Frame1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Hour = timeField(QStringLiteral("Hour"), model_->text(Scheduler::Hour), Frame1);
    Minute = timeField(QStringLiteral("Minute"), model_->text(Scheduler::Minute), Frame1);
    Second = timeField(QStringLiteral("Second"), model_->text(Scheduler::Second), Frame1);
    Today = new QRadioButton(QStringLiteral("Run Process Only Once"), Frame1);
    Today->setObjectName(QStringLiteral("Today"));
    Today->setChecked(true);
    Everyday = new QRadioButton(QStringLiteral("Run Process Every Day"), Frame1);
    Everyday->setObjectName(QStringLiteral("Everyday"));
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    const std::pair<QLineEdit*, Scheduler::Field> fields[] = {
        {Hour, Scheduler::Hour}, {Minute, Scheduler::Minute}, {Second, Scheduler::Second}};
    for (const auto& [edit, field] : fields) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit = edit, field = field](const QString& text) {
            const QString kept = model_->setText(field, text);
            if (kept != edit->text())
                edit->setText(kept);
        });
    }
    Minute->installEventFilter(this);
    Second->installEventFilter(this);
    connect(Everyday, &QRadioButton::toggled, this, [this](bool on) { model_->setEveryday(on); });
    connect(cmdOK, &QPushButton::clicked, this, &Schedule::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, [this, &program] {
        Guard step(program.errors, QStringLiteral("Form: Schedule (cmdCancel_Click)"));
        step([&] { close(); });
    });

    auto* time = new QHBoxLayout;
    time->addWidget(Label2);
    time->addWidget(Hour);
    time->addWidget(colon(QStringLiteral("Label3"), Frame1));
    time->addWidget(Minute);
    time->addWidget(colon(QStringLiteral("Label4"), Frame1));
    time->addWidget(Second);
    time->addStretch(1);
    auto* frame = new QVBoxLayout(Frame1);
    frame->addLayout(time);
    frame->addWidget(Today);
    frame->addWidget(Everyday);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Frame1);
    layout->addLayout(buttons);
    Label1->setMinimumWidth(fontMetrics().averageCharWidth() * 48);
    setFixedSize(sizeHint());

    // Opened with the hour ready to be typed over.
    Hour->setFocus();
    Hour->selectAll();
}

void Schedule::cmdOK_Click()
{
    if (model_->cmdOK_Click())
        close();
}

// Entering the minute or the second selects its two characters; after the
// click that entered it, which would place the cursor instead.
bool Schedule::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
        if (auto* field = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, field, &QLineEdit::selectAll);
    return QDialog::eventFilter(watched, event);
}

}  // namespace tolvane
