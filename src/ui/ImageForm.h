#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QAction;
class QFileSystemWatcher;
class QLabel;
class QScrollArea;

namespace tolvane {

class Program;

// Shows one picture, centred: scaled to fit the whole of it into the view with
// its proportions kept (small pictures are enlarged), or at its actual size,
// one picture pixel to one screen pixel, asking for that much room. A file
// that cannot be read takes the picture's place with a line saying why.
class PictureView : public QWidget {
    Q_OBJECT
public:
    enum class Scale { Fit, Actual };

    explicit PictureView(QWidget* parent = nullptr);

    // Reads and shows the file; returns whether it could be read.
    bool load(const QString& path);
    // No picture; the line says why.
    void clear(const QString& why);
    void setScale(Scale scale);
    Scale scale() const { return scale_; }
    // Lays the picture out in the view again.
    void fit();

    bool hasPicture() const { return !picture_.isNull(); }
    const QImage& picture() const { return picture_; }
    QString message() const { return message_; }
    // Where the fitted picture lies in the view; empty without one.
    QRect pictureRect() const { return fitted_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QPixmap scaled_;
    QRect fitted_;
    QString message_;
    Scale scale_ = Scale::Fit;
};

// "Image Viewer": shows decoded pictures as they arrive, and picture files the
// user opens; it opens on the binary folder's newest picture. The arrow keys
// and the toolbar step to the previous or next picture of the shown one's
// folder, in name order. It is open exactly while the main window's "View
// Images" is checked; closing it unchecks the option and stores that.
class ImageForm : public QMainWindow {
    Q_OBJECT
    // "AutoView As Decoded": on whenever the window is made, never stored.
    Q_PROPERTY(bool autoView READ autoView WRITE setAutoView NOTIFY autoViewChanged)
public:
    explicit ImageForm(Program& program, QWidget* parent = nullptr);

    bool autoView() const;
    void setAutoView(bool on);
    // The open dialog's file types: every picture format Qt reads here.
    static QString fileTypes();
    // The pictures of the folder, by name as people read them (pic2 before
    // pic10, any letter case).
    static QStringList picturesOf(const QString& folder);
    // The most recently written picture of the folder or of its sub-folders
    // (one for each group); empty when there is none.
    static QString newestPicture(const QString& folder);

    PictureView& Thumb() { return *thumb_; }
    // The file shown, or why it cannot be; empty before any.
    QString currentPath() const { return current_; }

public slots:
    // Shows the file in the window's scale (or why it cannot be read).
    void showPicture(const QString& path);
    void mnuOpen_Click();
    void showPrevious();
    void showNext();

signals:
    void autoViewChanged(bool on);

protected:
    // Form_Unload: "View Images" goes off, and stays off at the next start.
    void closeEvent(QCloseEvent* event) override;

private:
    void makeMenus();
    void showNewest();
    // The picture next to the shown one in its folder: before it when
    // `direction` is negative, after it otherwise; empty at either end.
    QString neighbour(int direction) const;
    void updateStepping();
    void setScale(PictureView::Scale scale);
    void fitScroller();

    Program& program_;
    QScrollArea* scroller_;
    PictureView* thumb_;
    QLabel* position_;
    QFileSystemWatcher* folderWatch_;
    QAction* autoView_ = nullptr;
    QAction* previous_ = nullptr;
    QAction* next_ = nullptr;
    QAction* fitToWindow_ = nullptr;
    QAction* actualSize_ = nullptr;
    QString current_;
};

}  // namespace tolvane
