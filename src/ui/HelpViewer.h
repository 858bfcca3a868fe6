#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace tolvane {

// The program's help pages in a window of their own.
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    // The topic numbers the program opens.
    enum Topic { Contents = 0, Tutorial = 63 };

    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows the page of `topic` in front; an unknown topic shows the contents.
    void showTopic(int topic);
    static QUrl topicPage(int topic);

    QTextBrowser& browser() { return *browser_; }

private:
    QTextBrowser* browser_;
};

}  // namespace tolvane
