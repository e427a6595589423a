#pragma once

#include "tools/SimpleTableModel.h"

#include <QObject>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QTableView;

// A tool's result table: read-only text rows with per-row colour and bold type,
// long texts shortened in the middle, and a double-click callback. The view is
// what the tool places in its layout; it is owned by that layout.
class SimpleTable : public QObject {
    Q_OBJECT
public:
    // One (title, width in pixels) pair per column, left to right.
    explicit SimpleTable(const std::vector<std::pair<QString, int>>& columns, QObject* parent = nullptr);

    QTableView* view() const { return view_; }
    SimpleTableModel& model() { return *model_; }
    const std::vector<QStringList>& rows() const { return model_->rows(); }

    // Called with the row index on a double-click on a row (never for the header
    // or the empty area below the last row), and on Return or Enter with the
    // keyboard's current row.
    std::function<void(int)> onDouble;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* view_;
    SimpleTableModel* model_;
};
