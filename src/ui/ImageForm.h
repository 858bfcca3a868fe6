#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QAction;

namespace tolvane {

class Program;

// Shows one picture, scaled to fit the whole of it into the view with its
// proportions kept, centred; small pictures are enlarged. A file that cannot
// be read takes the picture's place with a line saying why.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    // Reads and shows the file; returns whether it could be read.
    bool load(const QString& path);
    // Fits the picture to the view again.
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
};

// "Image Viewer": shows decoded pictures as they arrive, and picture files the
// user opens. It is open exactly while the main window's "View Images" is
// checked; closing it unchecks the option and stores that.
class ImageForm : public QMainWindow {
    Q_OBJECT
    // "AutoView As Decoded": on whenever the window is made, never stored.
    Q_PROPERTY(bool autoView READ autoView WRITE setAutoView NOTIFY autoViewChanged)
public:
    explicit ImageForm(Program& program, QWidget* parent = nullptr);

    bool autoView() const;
    void setAutoView(bool on);
    // The open dialog's file types.
    static QString fileTypes();

    PictureView& Thumb() { return *thumb_; }

public slots:
    // Shows the file, fitted to the window (or why it cannot be read).
    void showPicture(const QString& path);
    void mnuOpen_Click();

signals:
    void autoViewChanged(bool on);

protected:
    // Form_Unload: "View Images" goes off, and stays off at the next start.
    void closeEvent(QCloseEvent* event) override;

private:
    Program& program_;
    PictureView* thumb_;
    QAction* autoView_;
};

}  // namespace tolvane
