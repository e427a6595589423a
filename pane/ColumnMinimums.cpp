#include "pane/ColumnMinimums.h"

#include "pane/PaneModel.h"

#include <QHeaderView>
#include <QTimer>
#include <array>

namespace {

constexpr std::array<int, PaneModel::ColumnCount> minimums{100, 50, 80, 50, 60, 60};

} // namespace

ColumnMinimums::ColumnMinimums(QHeaderView* header) : QObject(header), header_(header)
{
    // The header's own limit stays low, so a stored width under it still reads
    // back as stored (the header menu widens such a column when it shows it);
    // a shown column is held at its own minimum here.
    header->setMinimumSectionSize(20);
    connect(header, &QHeaderView::sectionResized, this, &ColumnMinimums::sectionResized);
}

int ColumnMinimums::minimum(int column)
{
    return column >= 0 && column < int(minimums.size()) ? minimums[size_t(column)] : 0;
}

void ColumnMinimums::sectionResized(int logical, int oldSize, int newSize)
{
    // Hiding a section reports it at size 0; a hidden column keeps its width.
    if (header_->isSectionHidden(logical) || newSize >= minimum(logical))
        return;
    if (oldSize > 0) {
        header_->resizeSection(logical, minimum(logical));
        return;
    }
    // A column being shown: whoever shows it may widen it first (the header
    // menu gives a column saved very narrow its default width).
    QTimer::singleShot(0, this, [this, logical] {
        if (!header_->isSectionHidden(logical) && header_->sectionSize(logical) < minimum(logical))
            header_->resizeSection(logical, minimum(logical));
    });
}

void ColumnMinimums::enforce()
{
    for (int c = 0; c < header_->count(); ++c)
        if (!header_->isSectionHidden(c) && header_->sectionSize(c) < minimum(c))
            header_->resizeSection(c, minimum(c));
}
