#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QListView;
class QPushButton;
class QTabWidget;

namespace tolvane {

class Guard;
class Program;

// "Selective Header Retrieval": new headers for the groups the user picks,
// subscribed or not. It stays open while the retrieval runs.
class SelHdrRetrieve : public QDialog {
    Q_OBJECT
public:
    // Receives the chosen subscribed and unsubscribed groups, each in list order.
    using Retrieval = std::function<void(const QStringList& subscribed, const QStringList& unsubscribed)>;

    SelHdrRetrieve(Program& program, Retrieval retrieve, QWidget* parent);

    void cmdRetrieve_Click();

    QLabel* Label10;
    QTabWidget* SelTab;
    QListView* SubList;
    QListView* UnsubList;
    QPushButton* cmdRetrieve;
    QPushButton* cmdCancel;

private:
    QListView* groupList(const QString& name, bool subscribed, Program& program, Guard& step);
    static QStringList selectedGroups(const QListView& list);

    Retrieval retrieve_;
};

}  // namespace tolvane
