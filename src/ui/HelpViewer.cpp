#include "ui/HelpViewer.h"

#include <QAction>
#include <QIcon>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

namespace tolvane {

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Tolvane Help"));

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("Tutorial"));
    browser_->setOpenExternalLinks(true);  // web and mail links go to the desktop's programs
    browser_->document()->setDocumentMargin(12);

    auto* tools = new QToolBar(this);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto addAction = [&](const QString& name, const QString& text, QStyle::StandardPixmap icon,
                               QKeySequence::StandardKey key, void (QTextBrowser::*slot)()) {
        QAction* action = tools->addAction(style()->standardIcon(icon), text, browser_, slot);
        action->setObjectName(name);
        action->setShortcut(key);
        return action;
    };
    QAction* back = addAction(QStringLiteral("Back"), QStringLiteral("&Back"), QStyle::SP_ArrowBack, QKeySequence::Back,
                              &QTextBrowser::backward);
    QAction* forward = addAction(QStringLiteral("Forward"), QStringLiteral("&Forward"), QStyle::SP_ArrowForward,
                                 QKeySequence::Forward, &QTextBrowser::forward);
    addAction(QStringLiteral("Home"), QStringLiteral("&Contents"), QStyle::SP_DirHomeIcon, QKeySequence::UnknownKey,
              &QTextBrowser::home);
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Tolvane Help") : title);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(browser_, 1);
    resize(720, 600);

    // The contents page is home, whichever page opened first.
    browser_->setSource(topicPage(Contents));
}

QUrl HelpViewer::topicPage(int topic)
{
    return QUrl(topic == Tutorial ? QStringLiteral("qrc:/help/tutorial.html") : QStringLiteral("qrc:/help/index.html"));
}

void HelpViewer::showTopic(int topic)
{
    const QUrl page = topicPage(topic);
    if (browser_->source() != page)
        browser_->setSource(page);
    show();
    raise();
    activateWindow();
}

}  // namespace tolvane
