#include "pane/ChipLayout.h"

#include <QWidget>
#include <algorithm>

ChipLayout::ChipLayout(QWidget* parent) : QLayout(parent)
{
    setSpacing(2);
    setContentsMargins(4, 2, 4, 2);
}

ChipLayout::~ChipLayout()
{
    for (QLayoutItem* item : items_)
        delete item;
}

void ChipLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* ChipLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[size_t(index)] : nullptr;
}

QLayoutItem* ChipLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

QSize ChipLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? spacing() : 0) + std::min(item->sizeHint().width(), item->maximumSize().width());
        height = std::max(height, item->sizeHint().height());
    }
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize ChipLayout::minimumSize() const
{
    // Any width will do: the chips shrink, then the last ones are cut off.
    return QSize(0, sizeHint().height());
}

std::vector<int> ChipLayout::widths(const std::vector<int>& wanted, const std::vector<int>& least, int room)
{
    int total = 0;
    for (int w : wanted)
        total += w;
    if (total <= room || wanted.empty())
        return wanted;
    // The largest cap under which the chips fit, no chip going below its minimum.
    auto sumUnder = [&](int cap) {
        int sum = 0;
        for (size_t i = 0; i < wanted.size(); ++i)
            sum += std::max(least[i], std::min(wanted[i], cap));
        return sum;
    };
    int low = 0;
    int high = *std::max_element(wanted.begin(), wanted.end());
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (sumUnder(mid) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    std::vector<int> out(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        out[i] = std::max(least[i], std::min(wanted[i], low));
    return out;
}

void ChipLayout::setCurrent(QWidget* chip)
{
    if (current_ == chip)
        return;
    current_ = chip;
    invalidate();
}

int ChipLayout::firstShown(const std::vector<int>& given, int spacing, int width, int current, int before)
{
    const int n = int(given.size());
    if (current < 0 || current >= n)
        return 0;
    // The earliest chip from which the chips up to `last` fit.
    auto earliest = [&](int last) {
        int first = last;
        int used = given[size_t(last)];
        while (first > 0 && used + spacing + given[size_t(first - 1)] <= width) {
            --first;
            used += spacing + given[size_t(first)];
        }
        return first;
    };
    if (before < 0 || before >= n)
        return earliest(current);
    // Going back past the run: the current chip opens it.
    if (current < before)
        return std::min(current, earliest(n - 1));
    int used = -spacing;
    for (int i = before; i <= current; ++i)
        used += spacing + given[size_t(i)];
    // Going on past the run: the current chip closes it.
    if (used > width)
        return earliest(current);
    // Already whole in the run: it stays, unless the row has room for chips
    // before it that it would leave out at the end.
    return std::min(before, earliest(n - 1));
}

void ChipLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    std::vector<QLayoutItem*> shown;
    std::vector<int> wanted, least;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        shown.push_back(item);
        const int w = std::min(item->sizeHint().width(), item->maximumSize().width());
        wanted.push_back(w);
        least.push_back(std::min(w, item->minimumSize().width()));
    }
    const int room = std::max(0, area.width() - spacing() * (int(shown.size()) - 1));
    const std::vector<int> given = widths(wanted, least, room);
    int current = -1;
    for (size_t i = 0; i < shown.size(); ++i)
        if (current_ && shown[i]->widget() == current_)
            current = int(i);
    int before = -1;
    for (size_t i = 0; i < shown.size(); ++i)
        if (firstChip_ && shown[i]->widget() == firstChip_)
            before = int(i);
    const int first = firstShown(given, spacing(), area.width(), current, before);
    firstChip_ = first < int(shown.size()) ? shown[size_t(first)]->widget() : nullptr;
    auto place = [&](size_t i, int x) {
        const int h = std::min(area.height(), shown[i]->sizeHint().height());
        const QRect r(x, area.top() + (area.height() - h) / 2, given[i], h);
        // A widget item squeezes a place left of the row to nothing; the chip
        // keeps its size there, only out of sight.
        if (QWidget* chip = shown[i]->widget(); chip && x < rect.left())
            chip->setGeometry(r);
        else
            shown[i]->setGeometry(r);
    };
    // The chips before the run end left of the row.
    int x = rect.left();
    for (int i = first - 1; i >= 0; --i) {
        x -= given[size_t(i)] + spacing();
        place(size_t(i), x);
    }
    x = area.left();
    std::vector<QPointer<QWidget>> hidden;
    for (int i = 0; i < first; ++i)
        hidden.emplace_back(shown[size_t(i)]->widget());
    for (size_t i = size_t(first); i < shown.size(); ++i) {
        place(i, x);
        // A chip that does not end inside the row is cut or out of sight.
        if (x + given[i] > area.right() + 1)
            hidden.emplace_back(shown[i]->widget());
        x += given[i] + spacing();
    }
    if (hidden != hidden_) {
        hidden_ = std::move(hidden);
        if (onHiddenChanged)
            QMetaObject::invokeMethod(
                parentWidget(), [weak = QPointer<QWidget>(parentWidget()), this] {
                    if (weak && onHiddenChanged)
                        onHiddenChanged();
                },
                Qt::QueuedConnection);
    }
}

std::vector<QWidget*> ChipLayout::hiddenChips() const
{
    std::vector<QWidget*> out;
    for (const QPointer<QWidget>& chip : hidden_)
        if (chip)
            out.push_back(chip);
    return out;
}
