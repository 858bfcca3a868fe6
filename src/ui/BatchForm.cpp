#include "ui/BatchForm.h"

#include "base/DesktopNotice.h"
#include "base/DialUp.h"
#include "base/Guard.h"
#include "batch/BatchNotice.h"
#include "batch/BatchRun.h"
#include "program/Program.h"
#include "ui/Schedule.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tolvane {

namespace {

template <class W, class... Args>
W* named(const QString& name, Args&&... args)
{
    auto* widget = new W(std::forward<Args>(args)...);
    widget->setObjectName(name);
    return widget;
}

// Hidden with the direct link, yet keeping its room, so the fixed-size window never needs more.
void keepRoom(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

}  // namespace

BatchForm::BatchForm(Program& program, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      program_(program),
      run_(new BatchRun(program, this))
{
    setObjectName(QStringLiteral("BatchForm"));
    setWindowTitle(QStringLiteral("Global Batch Processing"));

    Label1 = named<QLabel>(QStringLiteral("Label1"),
                           QStringLiteral("Select the Tolvane processes you wish to run for this Global Batch "
                                          "session, and then choose the appropriate connection type."),
                           this);
    Label1->setWordWrap(true);
    SSFrame1 = named<QGroupBox>(QStringLiteral("SSFrame1"), QStringLiteral("Global Batch Processing"), this);
    SSFrame2 = named<QGroupBox>(QStringLiteral("SSFrame2"), QStringLiteral("Operations to Perform"), SSFrame1);
    BatchNewHeader = named<QCheckBox>(QStringLiteral("BatchNewHeader"), QStringLiteral("Retrieve &New Headers"), SSFrame2);
    BatchFilter = named<QCheckBox>(QStringLiteral("BatchFilter"), QStringLiteral("Process Header &Filter"), SSFrame2);
    BatchGetBodies =
        named<QCheckBox>(QStringLiteral("BatchGetBodies"), QStringLiteral("Retrieve Matching &Articles"), SSFrame2);
    BatchDecode = named<QCheckBox>(QStringLiteral("BatchDecode"), QStringLiteral("&Decode Binaries"), SSFrame2);
    Frame1 = named<QGroupBox>(QStringLiteral("Frame1"), QStringLiteral("Network Connection Type"), SSFrame1);
    Direct = named<QRadioButton>(QStringLiteral("Direct"), QStringLiteral("Direct Network &Link"), Frame1);
    DUN = named<QRadioButton>(QStringLiteral("DUN"), QStringLiteral("Dial-&Up Networking Link"), Frame1);
    cmbRASEntry = named<QComboBox>(QStringLiteral("cmbRASEntry"), Frame1);
    cmdDialProps =
        named<QPushButton>(QStringLiteral("cmdDialProps"), QStringLiteral("Set TAPI Dialing Properties..."), Frame1);
    Disconnect = named<QCheckBox>(QStringLiteral("Disconnect"), QStringLiteral("Disconnect When Finished"), Frame1);
    Label2 = named<QLabel>(QStringLiteral("Label2"), QStringLiteral("Processing Status:"), SSFrame1);
    InfoBox = named<QLabel>(QStringLiteral("InfoBox"), SSFrame1);
    InfoBox->setFrameShape(QFrame::Panel);
    InfoBox->setFrameShadow(QFrame::Sunken);
    InfoBox->setWordWrap(true);
    InfoBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    InfoBox->setMinimumHeight(InfoBox->fontMetrics().lineSpacing() * 3 + 8);
    lblRasTry = named<QLabel>(QStringLiteral("lblRasTry"), SSFrame1);
    lblRasTry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblFilterFiles = named<QLabel>(QStringLiteral("lblFilterFiles"), SSFrame2);
    lblFilterFiles->setWordWrap(true);
    lblSummary = named<QLabel>(QStringLiteral("lblSummary"), SSFrame1);
    lblSummary->setFrameShape(QFrame::Panel);
    lblSummary->setFrameShadow(QFrame::Sunken);
    lblSummary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblSummary->setMinimumHeight(lblSummary->fontMetrics().lineSpacing() * 6 + 8);
    lblSummary->setMinimumWidth(lblSummary->fontMetrics().averageCharWidth() * 70);
    lblSummary->setWordWrap(true);
    cmdSchedule = named<QPushButton>(QStringLiteral("cmdSchedule"), QStringLiteral("&Schedule"), this);
    cmdRunNow = named<QPushButton>(QStringLiteral("cmdRunNow"), QStringLiteral("&Run Now"), this);
    cmdCancel = named<QPushButton>(QStringLiteral("cmdCancel"), QStringLiteral("&Cancel"), this);
    for (QWidget* w : {static_cast<QWidget*>(cmbRASEntry), static_cast<QWidget*>(cmdDialProps),
                       static_cast<QWidget*>(Disconnect), static_cast<QWidget*>(lblFilterFiles),
                       static_cast<QWidget*>(lblSummary)})
        keepRoom(w);

    auto* steps = new QVBoxLayout(SSFrame2);
    for (QCheckBox* box : {BatchNewHeader, BatchFilter, BatchGetBodies, BatchDecode})
        steps->addWidget(box);
    steps->addWidget(lblFilterFiles);
    steps->addStretch(1);
    auto* link = new QGridLayout(Frame1);
    link->addWidget(Direct, 0, 0);
    link->addWidget(DUN, 1, 0);
    link->addWidget(cmbRASEntry, 2, 0);
    link->addWidget(cmdDialProps, 3, 0);
    link->addWidget(Disconnect, 4, 0);
    auto* choices = new QHBoxLayout;
    choices->addWidget(SSFrame2, 1);
    choices->addWidget(Frame1, 1);
    auto* statusLine = new QHBoxLayout;
    statusLine->addWidget(Label2);
    statusLine->addStretch(1);
    statusLine->addWidget(lblRasTry);
    auto* frame = new QVBoxLayout(SSFrame1);
    frame->addLayout(choices);
    frame->addLayout(statusLine);
    frame->addWidget(InfoBox);
    frame->addWidget(lblSummary);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSchedule);
    buttons->addWidget(cmdRunNow);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(SSFrame1);
    layout->addLayout(buttons);

    Direct->setChecked(true);
    if (!run_->dialUpAvailable())
        DUN->setToolTip(noDialUpTip());
    if (!program_.dialUp.backend().hasConnectionEditor())
        cmdDialProps->setToolTip(QStringLiteral("This system offers no editor of its connection profiles."));

    const std::pair<QCheckBox*, BatchRun::Step> boxes[] = {{BatchNewHeader, BatchRun::NewHeaders},
                                                           {BatchFilter, BatchRun::Filter},
                                                           {BatchGetBodies, BatchRun::GetBodies},
                                                           {BatchDecode, BatchRun::Decode}};
    for (const auto& [box, step] : boxes)
        connect(box, &QCheckBox::clicked, this, [this, step = step](bool checked) { run_->setChecked(step, checked); });
    connect(Direct, &QRadioButton::clicked, this, [this] { run_->setDialUpChosen(false); });
    connect(DUN, &QRadioButton::clicked, this, [this] { run_->setDialUpChosen(true); });
    connect(cmbRASEntry, &QComboBox::currentTextChanged, this, [this](const QString& entry) {
        if (cmbRASEntry->currentIndex() >= 0)
            run_->setSelectedEntry(entry);
    });
    connect(Disconnect, &QCheckBox::clicked, this, [this](bool on) { run_->setDisconnectWhenFinished(on); });
    connect(cmdDialProps, &QPushButton::clicked, this, &BatchForm::cmdDialProps_Click);
    connect(cmdSchedule, &QPushButton::clicked, this, &BatchForm::cmdSchedule_Click);
    connect(cmdRunNow, &QPushButton::clicked, run_, &BatchRun::cmdRunNow_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    connect(run_, &BatchRun::changed, this, &BatchForm::sync);
    connect(run_, &BatchRun::redraw, this, [this] {
        sync();
        repaint();
    });
    connect(run_, &BatchRun::minimiseRequested, this, &QWidget::showMinimized);
    // Told before the window goes and the main window comes to the front.
    connect(run_, &BatchRun::finished, this, [this] {
        noticeRunEnd();
        hide();
        emit mainWindowWanted();
        close();
    });
    connect(run_, &BatchRun::runEnded, this, [this] {
        // A run that went through was told as it finished; one cancelled was ended by the user here.
        if (run_->state() != BatchRun::State::Closed)
            noticeRunEnd();
        if (closeWhenRunEnds_)
            close();
    });

    sync();
    setFixedSize(sizeHint());
}

BatchForm::~BatchForm() = default;

void BatchForm::setDesktopNotice(std::unique_ptr<DesktopNotice> notice)
{
    notice_ = std::move(notice);
}

// A run that ends while the user is in another program is told on the desktop.
void BatchForm::noticeRunEnd()
{
    if (QApplication::activeWindow())
        return;
    if (!notice_)
        notice_ = std::make_unique<DesktopNotice>();
    const BatchNotice notice = BatchNotice::of(run_->lastOutcome());
    notice_->show(notice.title, notice.line);
}

Schedule* BatchForm::scheduler() const
{
    return schedule_;
}

void BatchForm::sync()
{
    const BatchRun& r = *run_;
    const std::pair<QCheckBox*, BatchRun::Step> boxes[] = {{BatchNewHeader, BatchRun::NewHeaders},
                                                           {BatchFilter, BatchRun::Filter},
                                                           {BatchGetBodies, BatchRun::GetBodies},
                                                           {BatchDecode, BatchRun::Decode}};
    for (const auto& [box, step] : boxes) {
        const QSignalBlocker quiet(box);
        box->setChecked(r.isChecked(step));
    }
    DUN->setEnabled(r.dialUpAvailable());
    {
        const QSignalBlocker quietDirect(Direct);
        const QSignalBlocker quietDun(DUN);
        (r.dialUpChosen() ? DUN : Direct)->setChecked(true);
    }
    {
        const QSignalBlocker quiet(cmbRASEntry);
        QStringList listed;
        for (int i = 0; i < cmbRASEntry->count(); ++i)
            listed.append(cmbRASEntry->itemText(i));
        if (listed != r.entries()) {
            cmbRASEntry->clear();
            cmbRASEntry->addItems(r.entries());
        }
        cmbRASEntry->setCurrentIndex(int(r.entries().indexOf(r.selectedEntry())));
    }
    cmbRASEntry->setVisible(r.dialUpChosen());
    cmdDialProps->setVisible(r.dialUpChosen());
    cmdDialProps->setEnabled(program_.dialUp.backend().hasConnectionEditor());
    Disconnect->setVisible(r.dialUpChosen());
    {
        const QSignalBlocker quiet(Disconnect);
        Disconnect->setChecked(r.disconnectWhenFinished());
    }
    InfoBox->setText(r.infoText());
    QStringList names;
    for (const QString& path : r.BatchFilterFiles())
        names << QFileInfo(path).fileName();
    lblFilterFiles->setText(names.isEmpty() ? QString() : QStringLiteral("Filters: ") + names.join(QStringLiteral(", ")));
    lblFilterFiles->setVisible(!names.isEmpty());
    lblSummary->setText(r.summary().join(u'\n'));
    lblSummary->setVisible(!r.summary().isEmpty());
    lblRasTry->setText(r.attemptText());
    cmdSchedule->setEnabled(r.scheduleEnabled());
    cmdRunNow->setEnabled(r.runNowEnabled());
}

void BatchForm::cmdSchedule_Click()
{
    Guard step(program_.errors, QStringLiteral("Form: BatchForm (cmdSchedule_Click)"));
    step([&] {
        if (!schedule_) {
            schedule_ = new Schedule(program_, *run_, this);
            schedule_->setAttribute(Qt::WA_DeleteOnClose);
            WindowPlacement::keep(*schedule_, program_.settings, program_.errors, QStringLiteral("Schedule"), this);
        }
        schedule_->show();
        schedule_->raise();
        schedule_->activateWindow();
    });
}

void BatchForm::cmdDialProps_Click()
{
    Guard step(program_.errors, QStringLiteral("Form: BatchForm (cmdDialProps_Click)"));
    DialUp& backend = program_.dialUp.backend();
    if (backend.hasConnectionEditor())
        step([&] { backend.openConnectionEditor(); });
}

// Cancel and the close box end batch mode alike. A run under way is stopped
// first; the window goes once it has unwound, since the run works on it.
void BatchForm::closeEvent(QCloseEvent* event)
{
    if (run_->state() != BatchRun::State::Closed)
        run_->cmdCancel_Click();
    if (schedule_)
        schedule_->close();
    if (run_->running()) {
        closeWhenRunEnds_ = true;
        hide();
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace tolvane
