#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace tolvane {

class EditableTable;
class Program;

// "Database Maintenance/Viewer": the three tables in editable grids, one tab
// each, with the row count of the chosen table below. Each grid has a
// connection of its own to its file (EditableTable); a change is stored as
// soon as it is made, and a refused one is told and not stored.
class DBForm : public QWidget {
    Q_OBJECT
public:
    enum Tab { ArticlesTab = 0, NewsGroupsTab = 1, BinariesTab = 2 };

    DBForm(Program& program, QWidget* parent = nullptr);
    ~DBForm() override;

    // Counts the rows of the chosen table.
    void dbTab_Click(int tab);
    // The edits below (and a cell's editor) are refused while an operation
    // that works on the tab's table runs: the status line says why.
    // An empty row at the end of the tab's grid, its first cell being edited.
    void addEntry(int tab);
    // The selected rows of the tab's grid (or the current one), after a confirmation.
    void deleteEntries(int tab);

    EditableTable& table(int tab);
    QTableView* grid(int tab);

    QWidget* FastPic;
    QLabel* Picture;
    QLabel* Label1;
    QGroupBox* DBMainFrame;
    QTabWidget* dbTab;
    QLabel* lblInfo;
    QTableView* dbArtGrid;
    QTableView* dbNewsGrid;
    QTableView* dbBinGrid;
    // The record-navigation bars, captioned with their tables' names.
    QWidget* dbArticleData;
    QWidget* dbNewsData;
    QWidget* dbBinData;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Page;

    QWidget* buildPage(Page& page);
    void Form_Load();
    int columnWidth(int tab, const char* field, int widthUnits) const;
    void setColumnWidths();
    void showRefusal(EditableTable& table);
    // True, and told in the status line, when the tab's table may not be changed now.
    bool editRefused(int tab);
    void move(int tab, int to);

    Program& program_;
    Page* pages_[3] = {};
};

}  // namespace tolvane
