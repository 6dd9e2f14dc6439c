#pragma once
// Quorvane's visible main window: the button bar, the menus, the message
// grid with one row per judged message and the status bar with its progress
// fill. Every command is an action of the controller; the window shows the
// contract's message list, turns keys, clicks and check-box clicks into the
// controller's actions and the contract's marking event, and shows what the
// status bar manager composes. Sorting, cell texts and column arithmetic
// come from the controller's message grid logic.
#include <QAbstractTableModel>
#include <QMainWindow>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/ui/controller/abstract_ui_form.h"
#include "quorvane/ui/controller/tray_icon.h"

class QLabel;
class QMenu;
class QProgressBar;
class QTableView;
class QTimer;
class QToolButton;
class QAction;
class QFrame;

namespace quorvane {

class TMainForm;
class TControllerAction;
class TQtTrayNotice;

// The grid's rows, each bound to its judged message, in display order, and
// the contract's columns.
class TMessageGridModel : public QAbstractTableModel {
  public:
    // The role that gives a row's message key (its ID).
    static constexpr int KeyRole = Qt::UserRole + 1;
    using TEmailPtr = std::shared_ptr<THeuristicEmail>;

    explicit TMessageGridModel(TAbstractQuorvaneUIForm& form) : form_(form) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::vector<TEmailPtr>& Rows() const { return rows_; }
    uint8_t Kind(int column) const;
    void SetRows(std::vector<TEmailPtr> rows);
    void InsertRow(int position, TEmailPtr message);
    void RemoveRow(int row);
    void RefreshCells();
    void ResetColumns();

  private:
    TAbstractQuorvaneUIForm& form_;
    std::vector<TEmailPtr> rows_;
};

// The text of message bytes on screen: UTF-8 when they are valid UTF-8,
// otherwise Windows-1252.
QString ShownText(const std::string& bytes);

class TQuorvaneClassicForm : public QMainWindow, public TAbstractQuorvaneUIForm {
  public:
    // Built with the controller's actions; the controller hands over the
    // data through SetWindow.
    TQuorvaneClassicForm(TMainFormHost& host, TMainForm& controller);
    ~TQuorvaneClassicForm() override;

    // --- the contract ---
    std::shared_ptr<THeuristicEmail> GetCurrentEmail() override;
    THeuristicEmailList& GetSelectedEmails() override;
    void UpdateAccountMenu() override;
    void UpdateView(uint8_t flags) override;
    void SetProgressPercent(float percent) override;
    void SetProgressDescription(const std::string& text) override;
    void SetPlacement(const std::optional<TWindowBounds>& bounds, TWindowState state) override;
    TWindowState CurrentState() const override;
    TWindowBounds NormalBounds() const override;

    // --- the tray ---
    // The controller's minimised-window icon becomes this window's tray icon.
    void SetTray(TQtTrayNotice& tray);
    bool InTray() const { return minimize_ && minimize_->InTray(); }
    // Out of the tray (when in it) and shown.
    void RestoreFromTray();

    // --- the grid ---
    void RefreshAllRows();
    void InsertMessageRow(int listIndex);
    void RemoveMessageRow(const THeuristicEmail& message, int formerIndex);
    void RefreshMarks();
    void RebuildColumns();
    void ApplyColumnWidths();
    void SelectSingleRow(int row);
    bool HasMultipleSelection() const;
    // The rows selected, top to bottom.
    std::vector<int> SelectedRows() const;

    // The window's own mark actions: the contract's, then the marks redrawn.
    void MarkMessage(TMessageAction action);
    void MarkAll(TMarkAll which);

    // For tests and the host: the parts of the window.
    QTableView* Grid() const { return grid_; }
    TMessageGridModel& Model() { return model_; }
    QAction* Action(const std::string& name) const;
    QMenu* GridPopupMenu() const { return gridPopup_; }
    QMenu* GridAltPopupMenu() const { return gridAltPopup_; }
    QLabel* StatusPanel(int panel) const;
    QProgressBar* ProgressFill() const { return progress_; }
    QFrame* ProgressPanel() const { return progressPanel_; }
    QWidget* RBLPanel() const { return rblPanel_; }
    const std::vector<std::unique_ptr<QAction>>& AccountActions() const { return accountActions_; }
    // A check-box click on a cell (the grid's row and column).
    void CheckBoxClick(int row, int column);
    // The end of a drag of the border right of `column`.
    void EndColumnResize(int column);
    // A click on the header of `column`.
    void HeaderClicked(int column);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void CreateActions();
    void CreateButtonBar();
    void CreateMenus();
    void CreateGrid();
    void CreateStatusBar();
    // The bar's height from its font, the fill inside panel 1.
    void FitStatusBar();
    QAction* OwnAction(const char* caption, std::function<void()> run);
    bool GridKey(int key, Qt::KeyboardModifiers modifiers);
    bool GridMousePress(QMouseEvent* event);
    void GridMouseMove(const QPoint& position);
    void LeaveDataRows();
    // The text of the cell at the point when it is cut, else empty.
    QString LongCellText(const QPoint& position) const;
    bool RowLess(const THeuristicEmail& a, const THeuristicEmail& b) const;
    int CompareForSort(THeuristicEmail& a, THeuristicEmail& b) const;
    void UpdateEnabling();
    // Paints the grid's rows at most once per interval while changes come.
    void PaceGridPaint();
    void OpenGridPaintGate();
    void RunAction(const char* name);
    TControllerAction* ControllerAction(const std::string& name) const;

    TMainForm& controller_;
    TMessageGridModel model_;
    QTableView* grid_ = nullptr;
    QTimer* gridPaintGate_ = nullptr;
    QWidget* rblPanel_ = nullptr;
    QMenu* gridPopup_ = nullptr;
    QMenu* gridAltPopup_ = nullptr;
    QLabel* panels_[3] = {nullptr, nullptr, nullptr};
    QFrame* progressPanel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::map<std::string, QAction*> actions_;
    std::vector<std::unique_ptr<QAction>> accountActions_;
    bool rebuildingColumns_ = false;
    bool columnResized_ = false;
    bool overDataRows_ = false;
    bool shownOnce_ = false;
    // Hides and shows this window for the minimise-to-tray rules.
    class TrayWindow : public IMinimizableWindow {
      public:
        explicit TrayWindow(QWidget& w) : w_(w) {}
        void HideWindow() override;
        void ShowAndActivate() override;

      private:
        QWidget& w_;
    };
    TrayWindow trayWindow_{*this};
    std::unique_ptr<TMinimizeToTray> minimize_;
};

}  // namespace quorvane
