#include "ui/ImageForm.h"

#include "base/Guard.h"
#include "base/Prompter.h"
#include "base/SettingsKeys.h"
#include "program/Program.h"
#include "ui/LayoutUnits.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <optional>

namespace tolvane {

PictureView::PictureView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

bool PictureView::load(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);  // photographs taken upright show upright
    QImage read = reader.read();
    if (read.isNull()) {
        picture_ = QImage();
        message_ = QStringLiteral("%1 cannot be shown.\n%2.").arg(QFileInfo(path).fileName(), reader.errorString());
    } else {
        picture_ = std::move(read);
        message_.clear();
    }
    setToolTip(QDir::toNativeSeparators(path));
    fit();
    return hasPicture();
}

void PictureView::fit()
{
    scaled_ = QPixmap();
    fitted_ = QRect();
    if (!picture_.isNull() && width() > 0 && height() > 0) {
        const QSize size = picture_.size().scaled(this->size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        fitted_ = QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        const qreal ratio = devicePixelRatioF();
        scaled_ = QPixmap::fromImage(
            picture_.scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        scaled_.setDevicePixelRatio(ratio);
    }
    update();
}

void PictureView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

void PictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!scaled_.isNull()) {
        painter.drawPixmap(fitted_.topLeft(), scaled_);
    } else if (!message_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        const int margin = fontMetrics().height();
        painter.drawText(rect().adjusted(margin, margin, -margin, -margin), Qt::AlignCenter | Qt::TextWordWrap,
                         message_);
    }
}

ImageForm::ImageForm(Program& program, QWidget* parent) : QMainWindow(parent), program_(program)
{
    setObjectName(QStringLiteral("ImageForm"));
    setWindowTitle(QStringLiteral("Image Viewer"));

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    QAction* open = file->addAction(QStringLiteral("&Open..."));
    open->setObjectName(QStringLiteral("mnuOpen"));
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    autoView_ = options->addAction(QStringLiteral("&AutoView As Decoded"));
    autoView_->setObjectName(QStringLiteral("mnuAutoView"));
    autoView_->setCheckable(true);
    autoView_->setChecked(true);
    connect(open, &QAction::triggered, this, &ImageForm::mnuOpen_Click);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(autoView_, &QAction::toggled, this, &ImageForm::autoViewChanged);
    // The decode run decides which decoded pictures come here; a new viewer starts with it on.
    program_.decoder.AutoView = true;
    connect(autoView_, &QAction::toggled, this, [this](bool on) { program_.decoder.AutoView = on; });

    thumb_ = new PictureView(this);
    thumb_->setObjectName(QStringLiteral("Thumb"));
    setCentralWidget(thumb_);  // the view always fills the client area, and refits itself when it changes
    resize(LayoutUnits::of(this).pixels(7200, 5400));
}

bool ImageForm::autoView() const
{
    return autoView_->isChecked();
}

void ImageForm::setAutoView(bool on)
{
    autoView_->setChecked(on);
}

QString ImageForm::fileTypes()
{
    return QStringLiteral("JPEG Compressed Images (*.jpg);;Windows Bitmaps (*.bmp);;PCX Images (*.pcx);;"
                          "TIFF Images (*.tif)");
}

void ImageForm::showPicture(const QString& path)
{
    thumb_->load(path);
}

void ImageForm::mnuOpen_Click()
{
    Guard step(program_.errors, QStringLiteral("Form: ImageForm (mnuOpen_Click)"));
    // The program's own Binaries folder, also when decoded files go elsewhere.
    const QString folder = program_.settings.programFolder() + QStringLiteral("/Binaries");
    std::optional<QString> chosen;
    if (!step([&] { chosen = program_.prompter.openFileName(QStringLiteral("Open"), folder, fileTypes()); }))
        return;
    if (chosen)  // a cancelled dialog keeps the picture shown
        showPicture(*chosen);
}

void ImageForm::closeEvent(QCloseEvent* event)
{
    Guard step(program_.errors, QStringLiteral("Form: ImageForm (Form_Unload)"));
    step([&] { program_.options.setChecked(Options::Thumbs, false); });
    step([&] { program_.settings.setValue(key::ShowThumbs, QStringLiteral("0")); });
    event->accept();
}

}  // namespace tolvane
