#pragma once
// A Qt table as the grid layout routines see it (grid_layout.h).
#include "quorvane/ui/controller/grid_layout.h"

class QTableView;

namespace quorvane {

class QtGridLayout : public IGridLayout {
  public:
    explicit QtGridLayout(QTableView& grid) : grid_(grid) {}
    int FontHeight() const override;
    void SetHeaderFontHeight(int height) override;
    void SetDefaultRowHeight(int height) override;
    void SetHeaderRowHeight(int height) override;
    int ColumnCount() const override;
    int ColumnWidth(int column) const override;
    void SetColumnWidth(int column, int width) override;
    int ClientWidth() const override;

  private:
    QTableView& grid_;
};

}  // namespace quorvane
