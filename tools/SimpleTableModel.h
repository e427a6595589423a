#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <vector>

// Read-only rows of texts with an optional colour and bold type per row, the
// data behind every tool's result table.
class SimpleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SimpleTableModel(QStringList titles, QObject* parent = nullptr);

    const std::vector<QStringList>& rows() const { return rows_; }
    const QHash<int, QColor>& colors() const { return colors_; }
    const QSet<int>& bold() const { return bold_; }

    // Replaces every row (colours and bold type are keyed by index and stay as
    // they are: a tool that replaces its rows replaces those too).
    void setRows(std::vector<QStringList> rows);
    // Adds rows at the end in one insertion.
    void appendRows(std::vector<QStringList> batch);
    // Inserts rows before row `at` in one insertion (at the end when `at` is the row count).
    void insertRows(int at, std::vector<QStringList> batch);
    // The model's own insertRows(row, count, parent) stays visible beside it
    // (it inserts nothing: rows come with their texts).
    using QAbstractTableModel::insertRows;
    // Replaces one row's texts; an index outside the rows is ignored.
    void setRow(int row, QStringList texts);
    void setColors(QHash<int, QColor> colors);
    void setBold(QSet<int> bold);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void restyleAll();

    QStringList titles_;
    std::vector<QStringList> rows_;
    QHash<int, QColor> colors_;
    QSet<int> bold_;
};
