#include "ui/ImageForm.h"

#include "base/Guard.h"
#include "base/Prompter.h"
#include "base/SettingsKeys.h"
#include "program/Program.h"
#include "ui/LayoutUnits.h"

#include "ui/ImageFormats.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <algorithm>
#include <optional>

namespace tolvane {

namespace {

// The picture kinds of this Qt, made once: the plugins do not change while the program runs.
const QList<PictureType>& pictureTypes()
{
    static const QList<PictureType> types = readablePictureTypes(QImageReader::supportedImageFormats());
    return types;
}

QFileInfoList pictureFiles(const QString& folder)
{
    return QDir(folder).entryInfoList(picturePatterns(pictureTypes()), QDir::Files);
}

// Names as people read them; names that differ only in letter case keep an order of their own.
class NameOrder {
public:
    // The C locale's collation compares code points only, numbers included: English stands in for it.
    NameOrder()
        : collator_(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale())
    {
        collator_.setNumericMode(true);
        collator_.setCaseSensitivity(Qt::CaseInsensitive);
    }
    bool operator()(const QString& a, const QString& b) const
    {
        const int order = collator_.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    }

private:
    QCollator collator_;
};

}  // namespace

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

void PictureView::clear(const QString& why)
{
    picture_ = QImage();
    message_ = why;
    setToolTip(QString());
    fit();
}

void PictureView::setScale(Scale scale)
{
    scale_ = scale;
    fit();
}

void PictureView::fit()
{
    scaled_ = QPixmap();
    fitted_ = QRect();
    const qreal ratio = devicePixelRatioF();
    const QSize actual = (QSizeF(picture_.size()) / ratio).toSize().expandedTo(QSize(1, 1));
    // At its actual size the picture asks the scroll area around the view for its room.
    setMinimumSize(scale_ == Scale::Actual && !picture_.isNull() ? actual : QSize(1, 1));
    if (!picture_.isNull() && width() > 0 && height() > 0) {
        const QSize size = scale_ == Scale::Actual
                               ? actual
                               : picture_.size().scaled(this->size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        fitted_ = QRect(QPoint(qMax(0, (width() - size.width()) / 2), qMax(0, (height() - size.height()) / 2)), size);
        scaled_ = QPixmap::fromImage(scale_ == Scale::Actual ? picture_
                                                             : picture_.scaled(size * ratio, Qt::IgnoreAspectRatio,
                                                                               Qt::SmoothTransformation));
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

    thumb_ = new PictureView;
    thumb_->setObjectName(QStringLiteral("Thumb"));
    // The view fills the client area, and refits itself when it changes; a
    // picture at its actual size that is larger scrolls.
    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("Scroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(true);
    scroller_->setWidget(thumb_);
    setCentralWidget(scroller_);
    position_ = new QLabel;
    position_->setObjectName(QStringLiteral("Position"));
    statusBar()->addWidget(position_, 1);
    folderWatch_ = new QFileSystemWatcher(this);
    connect(folderWatch_, &QFileSystemWatcher::directoryChanged, this, &ImageForm::updateStepping);
    makeMenus();

    // The decode run decides which decoded pictures come here; a new viewer starts with it on.
    program_.decoder.AutoView = true;
    connect(autoView_, &QAction::toggled, this, [this](bool on) { program_.decoder.AutoView = on; });
    resize(LayoutUnits::of(this).pixels(7200, 5400));
    showNewest();
}

void ImageForm::makeMenus()
{
    const auto item = [](QMenu* menu, const QString& text, const char* name) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    QAction* open = item(file, QStringLiteral("&Open..."), "mnuOpen");
    file->addSeparator();
    QAction* exit = item(file, QStringLiteral("E&xit"), "mnuExit");

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    previous_ = item(view, QStringLiteral("&Previous Picture"), "mnuPrevious");
    previous_->setShortcut(Qt::Key_Left);
    previous_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    next_ = item(view, QStringLiteral("&Next Picture"), "mnuNext");
    next_->setShortcut(Qt::Key_Right);
    next_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    view->addSeparator();
    fitToWindow_ = item(view, QStringLiteral("&Fit to Window"), "mnuFitToWindow");
    actualSize_ = item(view, QStringLiteral("&Actual Size (1:1)"), "mnuActualSize");
    auto* scales = new QActionGroup(this);
    for (QAction* scale : {fitToWindow_, actualSize_}) {
        scale->setCheckable(true);
        scales->addAction(scale);
    }
    fitToWindow_->setChecked(true);

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("mnuOptions"));
    autoView_ = item(options, QStringLiteral("&AutoView As Decoded"), "mnuAutoView");
    autoView_->setCheckable(true);
    autoView_->setChecked(true);

    QToolBar* tools = addToolBar(QStringLiteral("Pictures"));
    tools->setObjectName(QStringLiteral("tbrPictures"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tools->addActions({previous_, next_});
    tools->addSeparator();
    tools->addActions({fitToWindow_, actualSize_});

    connect(open, &QAction::triggered, this, &ImageForm::mnuOpen_Click);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(previous_, &QAction::triggered, this, &ImageForm::showPrevious);
    connect(next_, &QAction::triggered, this, &ImageForm::showNext);
    connect(fitToWindow_, &QAction::triggered, this, [this] { setScale(PictureView::Scale::Fit); });
    connect(actualSize_, &QAction::triggered, this, [this] { setScale(PictureView::Scale::Actual); });
    connect(autoView_, &QAction::toggled, this, &ImageForm::autoViewChanged);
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
    return pictureFileFilter(pictureTypes());
}

QStringList ImageForm::picturesOf(const QString& folder)
{
    QStringList names;
    for (const QFileInfo& file : pictureFiles(folder))
        names.append(file.fileName());
    std::sort(names.begin(), names.end(), NameOrder());
    return names;
}

QString ImageForm::newestPicture(const QString& folder)
{
    QFileInfoList found = pictureFiles(folder);
    for (const QFileInfo& group : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        found += pictureFiles(group.filePath());
    const auto older = [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); };
    const auto newest = std::max_element(found.cbegin(), found.cend(), older);
    return newest == found.cend() ? QString() : newest->filePath();
}

void ImageForm::showNewest()
{
    const QString folder = program_.settings.binaryFolder();
    const QString newest = newestPicture(folder);
    if (newest.isEmpty()) {
        thumb_->clear(QStringLiteral("No pictures in %1 yet.").arg(QDir::toNativeSeparators(folder)));
        updateStepping();
    } else {
        showPicture(newest);
    }
}

void ImageForm::showPicture(const QString& path)
{
    current_ = path;
    thumb_->load(path);
    fitScroller();
    setWindowTitle(QStringLiteral("Image Viewer - %1").arg(QFileInfo(path).fileName()));
    const QString folder = QFileInfo(path).absolutePath();
    if (folderWatch_->directories() != QStringList{folder}) {
        if (!folderWatch_->directories().isEmpty())
            folderWatch_->removePaths(folderWatch_->directories());
        folderWatch_->addPath(folder);
    }
    updateStepping();
}

void ImageForm::showPrevious()
{
    if (const QString path = neighbour(-1); !path.isEmpty())
        showPicture(path);
}

void ImageForm::showNext()
{
    if (const QString path = neighbour(+1); !path.isEmpty())
        showPicture(path);
}

QString ImageForm::neighbour(int direction) const
{
    if (current_.isEmpty())
        return QString();
    const QFileInfo shown(current_);
    const QStringList names = picturesOf(shown.absolutePath());
    // The shown file may be gone, or of a kind the folder's list leaves out: its place in the order still counts.
    const auto after = std::upper_bound(names.cbegin(), names.cend(), shown.fileName(), NameOrder());
    const auto before = std::lower_bound(names.cbegin(), names.cend(), shown.fileName(), NameOrder());
    if (direction < 0)
        return before == names.cbegin() ? QString() : shown.dir().filePath(*std::prev(before));
    return after == names.cend() ? QString() : shown.dir().filePath(*after);
}

void ImageForm::updateStepping()
{
    previous_->setEnabled(!neighbour(-1).isEmpty());
    next_->setEnabled(!neighbour(+1).isEmpty());
    if (current_.isEmpty()) {
        position_->clear();
        return;
    }
    const QFileInfo shown(current_);
    const QStringList names = picturesOf(shown.absolutePath());
    const qsizetype at = names.indexOf(shown.fileName());
    QString text = at < 0 ? QStringLiteral("%1 pictures in the folder").arg(names.size())
                          : QStringLiteral("%1 of %2").arg(at + 1).arg(names.size());
    if (thumb_->hasPicture())
        text += QStringLiteral("   %1 × %2 pixels").arg(thumb_->picture().width()).arg(thumb_->picture().height());
    position_->setText(text);
}

void ImageForm::setScale(PictureView::Scale scale)
{
    thumb_->setScale(scale);
    fitScroller();
}

void ImageForm::fitScroller()
{
    // The scroll area follows a view that grows by itself, but must be told of
    // one whose room shrank; a large picture at its actual size starts at its top left.
    scroller_->setWidgetResizable(true);
    scroller_->ensureVisible(0, 0);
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
