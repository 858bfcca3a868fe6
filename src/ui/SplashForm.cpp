#include "ui/SplashForm.h"

#include "ui/LayoutUnits.h"
#include "ui/WindowPlacement.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

namespace {

QLabel* label(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

SplashForm::SplashForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    setWindowTitle(QStringLiteral("Tolvane"));

    auto* icon = label(QStringLiteral("Icon"), {}, this);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/tolvane-64.png")).pixmap(64, 64));
    auto* version = label(QStringLiteral("Version"), QStringLiteral("Tolvane Version 1.0"), this);
    QFont big = version->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    version->setFont(big);

    auto* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("Separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    heading_ = label(QStringLiteral("Label1"), QStringLiteral("Welcome to Tolvane"), frame);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    paragraph_ = label(QStringLiteral("Label4"),
                       QStringLiteral("Tolvane collects the pictures and other files posted to Usenet "
                                      "newsgroups.  It fetches the headers of new articles, flags the ones "
                                      "your filter asks for, downloads and decodes them, and skips the files "
                                      "you already have."),
                       frame);
    paragraph_->setWordWrap(true);
    paragraph_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    paragraph_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    loading_ = label(QStringLiteral("Loading"), QStringLiteral("Loading Tolvane.  Please wait...."), frame);
    loading_->setAlignment(Qt::AlignCenter);
    QSizePolicy keepPlace = loading_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);  // the fixed window has its room from the start
    loading_->setSizePolicy(keepPlace);
    loading_->hide();

    load_ = new QPushButton(startCaption(), this);
    load_->setObjectName(QStringLiteral("Load"));
    load_->setDefault(true);
    connect(load_, &QPushButton::clicked, this, &SplashForm::Load_Click);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(version, 1);
    auto* inFrame = new QVBoxLayout(frame);
    inFrame->addWidget(heading_);
    inFrame->addWidget(paragraph_, 1);
    inFrame->addWidget(loading_);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(load_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(separator);
    all->addWidget(frame, 1);
    all->addLayout(bottom);
    fitSize();
}

void SplashForm::fitSize()
{
    // The designed 5655 x 4215 layout units (1/1440 inch), grown when the texts need more.
    const QSize design = LayoutUnits::of(this).pixels(5655, 4215);
    // The frame keeps the sizes of its old texts until its own layout pass; the new ones count now.
    heading_->parentWidget()->updateGeometry();
    const int width = std::max(design.width(), layout()->totalMinimumSize().width());
    setFixedSize(width, std::max(design.height(), layout()->totalHeightForWidth(width)));
}

void SplashForm::present(const QWidget* over)
{
    const QMargins margins = placement::frameMargins(*this, over);
    placement::setFrame(*this, placement::centred(size().grownBy(margins), placement::availableArea(over)), margins);
    show();
    raise();
    activateWindow();
    load_->setFocus();
}

void SplashForm::showStartError(const QString& advice)
{
    const QString red = QStringLiteral("color: red;");
    heading_->setStyleSheet(red);
    heading_->setText(QStringLiteral("Error starting Tolvane!"));
    paragraph_->setStyleSheet(red);
    paragraph_->setText(advice);
    setButtonCaption(exitCaption());
    fitSize();
    present();
}

void SplashForm::setButtonCaption(const QString& caption)
{
    load_->setText(caption);
}

void SplashForm::showLoading()
{
    loading_->show();
    repaint();
}

void SplashForm::showAsAbout(const QWidget* over)
{
    setButtonCaption(aboutCaption());
    loading_->hide();
    present(over);
}

void SplashForm::Load_Click()
{
    const QString caption = load_->text();
    if (caption == aboutCaption())
        hide();
    else if (caption == exitCaption())
        emit exitRequested();
    else
        emit startRequested();
}

void SplashForm::reject()
{
    if (load_->text() == aboutCaption())
        hide();
    else if (load_->text() != startingCaption())
        emit exitRequested();
}

}  // namespace tolvane
