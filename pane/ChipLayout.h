#pragma once

#include <QLayout>
#include <QPointer>
#include <functional>
#include <vector>

// Lays out a side's tab chips in a row. It never asks for more width than it
// is given: when the chips' preferred widths do not fit, the widest chips
// shrink first, evenly, down to their own minimum. When they still do not fit,
// the row shows a run of chips that holds the current tab's chip whole: the run
// stays while the current chip is whole in it, and otherwise moves just far
// enough to take it in. The chips outside the run are placed past the row's edges.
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

    // The chip the row keeps in view (null: the run starts at the first chip).
    void setCurrent(QWidget* chip);
    QWidget* current() const { return current_; }

    // The chips left out of the row at the last layout, in row order.
    std::vector<QWidget*> hiddenChips() const;
    // Runs after a layout that changed which chips are left out (later, from
    // the event loop: the owner may change the row's room in it).
    std::function<void()> onHiddenChanged;

    // The widths the chips get in `room` pixels (tests).
    static std::vector<int> widths(const std::vector<int>& wanted, const std::vector<int>& least, int room);
    // The first chip of the run shown in `width` pixels when the run shown
    // before started at chip `before` (-1: none). Without a run before, the
    // current chip ends the run with as many chips before it as fit (tests).
    static int firstShown(const std::vector<int>& given, int spacing, int width, int current, int before = -1);

private:
    std::vector<QLayoutItem*> items_;
    QPointer<QWidget> current_;
    QPointer<QWidget> firstChip_; // the first chip of the run shown last
    std::vector<QPointer<QWidget>> hidden_;
};
