#pragma once

#include <QLayout>
#include <vector>

// Lays out a side's tab chips in a row. It never asks for more width than it
// is given: when the chips' preferred widths do not fit, the widest chips
// shrink first, evenly, down to their own minimum; chips that still do not fit
// are cut off at the row's right edge.
class ChipLayout : public QLayout {
public:
    explicit ChipLayout(QWidget* parent);
    ~ChipLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // The widths the chips get in `room` pixels (tests).
    static std::vector<int> widths(const std::vector<int>& wanted, const std::vector<int>& least, int room);

private:
    std::vector<QLayoutItem*> items_;
};
