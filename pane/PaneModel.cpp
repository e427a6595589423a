/*
 * Serves a pane's rows to a Qt table, turning the shared items into cell text, icons, fonts and
 * colours on request. Nothing is formatted ahead: each repaint goes through data() and text(),
 * which read the size, media and checksum lookups at that moment, so a result that arrives later
 * shows up at the next repaint. setRows() swaps the whole list inside a model reset, and
 * mediaDone() turns finished media reads into a single redraw request.
 */
#include "pane/PaneModel.h"

#include "core/Fmt.h"
#include "core/Icons.h"
#include "core/Lang.h"
#include "core/PathText.h"
#include "pane/PaneRows.h"
#include "pane/SizeLookup.h"
#include "tools/Checksum.h"
#include "tools/MediaInfo.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cmath>
#include <utility>

namespace {

// Indexed by Column, so the order must match the enum; identifier() and column() both rely on it
// to convert in opposite directions.
const std::array<const char*, PaneModel::ColumnCount> ids{"name", "size", "date", "kind", "media", "checksum"};

} // namespace

// The list is still empty here, so setFontSize() only builds the two fonts from the default size
// and emits nothing.
PaneModel::PaneModel(QObject* parent) : QAbstractTableModel(parent) { setFontSize(fontSize_); }

QString PaneModel::identifier(int column)
{
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(ids[size_t(column)]) : QString();
}

int PaneModel::column(const QString& identifier)
{
    for (int c = 0; c < ColumnCount; ++c)
        if (identifier == QLatin1String(ids[size_t(c)]))
            return c;
    return -1;
}

// The old list is kept alive until the reset has ended, then handed to PaneRows::release(), which
// drops lists of 10,000 items or more in the background.
void PaneModel::setRows(FileItems rows)
{
    beginResetModel();
    FileItems old = std::exchange(rows_, std::move(rows));
    endResetModel();
    PaneRows::release(std::move(old));
}

void PaneModel::setFontSize(int points)
{
    fontSize_ = points;
    textFont_ = QFont();
    textFont_.setPixelSize(points);
    sumFont_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A pixel size must be above zero, so a size of 1 stays 1; the default 13 gives 12.
    sumFont_.setPixelSize(std::max(1, points - 1));
    // With no rows the last index would be row -1, so the signal is skipped.
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}

void PaneModel::setChecksumTitle(const QString& title)
{
    checksumTitle_ = title;
    emit headerDataChanged(Qt::Horizontal, Checksum, Checksum);
}

// A valid parent is a cell, and cells have no children in a table.
int PaneModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int PaneModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString PaneModel::text(int row, int column) const
{
    if (row < 0 || row >= int(rows_.size()))
        return {};
    const FileItem& item = *rows_[size_t(row)];
    switch (column) {
    case Name:
        return item.displayName();
    case Size:
        if (item.isDir || item.isPackage) {
            // An unmeasured folder stays blank, a first measurement in progress shows only the
            // ellipsis, and a repeated one shows the ellipsis before the earlier size.
            const std::optional<SizeLookup::Info> info = SizeLookup::get(item.path);
            if (!info)
                return {};
            if (!info->complete)
                return QStringLiteral("…");
            // The size taken before, while the folder is measured again.
            return info->remeasuring ? QStringLiteral("… ") + Fmt::size(info->bytes) : Fmt::size(info->bytes);
        }
        return Fmt::size(item.size);
    case Date:
        return Fmt::date(item.date);
    case Kind:
        return item.kind();
    case Media:
        // Being read in the background: the cell shows an ellipsis until then.
        return MediaInfo::get(item, mediaDone()).value_or(QStringLiteral("…"));
    case Checksum:
        if (item.isDir)
            return {};
        // Before "::" the compiler looks up only types and namespaces, so this name is not the
        // Column enumerator. A checksum that is not cached leaves the cell empty.
        return Checksum::cached(item).value_or(QString());
    default:
        return {};
    }
}

std::function<void()> PaneModel::mediaDone() const
{
    // The callback may outlive the model, hence the guarded pointer. If three reads end in one
    // turn, the first queues the timer and the other two return at the flag.
    return [self = QPointer<PaneModel>(const_cast<PaneModel*>(this))] {
        if (!self || self->mediaQueued_)
            return;
        self->mediaQueued_ = true;
        QTimer::singleShot(0, self.data(), [self] {
            // Cleared before the call, so a read that ends during onMediaRead can queue another
            // redraw.
            self->mediaQueued_ = false;
            if (self->onMediaRead)
                self->onMediaRead();
        });
    };
}

QVariant PaneModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const FileItem& item = *rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::DecorationRole:
        // The pixmap uses the same formula as IconSizeRole and both must change together: 14 gives
        // 17.5, rounded to 18.
        if (index.column() == Name)
            return Icons::pixmap(item, std::max(16, int(std::lround(fontSize_ * 1.25))), qApp->devicePixelRatio());
        return {};
    case IconSizeRole:
        // 16 at the default 13 points, growing with the font (halves away from zero).
        return std::max(16, int(std::lround(fontSize_ * 1.25)));
    case Qt::FontRole:
        return index.column() == Checksum ? sumFont_ : textFont_;
    case Qt::ForegroundRole:
        return QApplication::palette().color(item.isHidden ? QPalette::PlaceholderText : QPalette::Text);
    case Qt::TextAlignmentRole:
        return int((index.column() == Size ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags PaneModel::flags(const QModelIndex& index) const
{
    // Rows can be dragged out; the table hands the drag to the pane.
    Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
    if (index.isValid() && index.column() == Name)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant PaneModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Name:
        return Lang::text("Name", "Nom");
    case Size:
        return Lang::text("Size", "Taille");
    case Date:
        return Lang::text("Modified", "Modifié");
    case Kind:
        return Lang::text("Type", "Type");
    case Media:
        return Lang::text("Media details", "Détails média");
    case Checksum:
        return checksumTitle_.isEmpty() ? QStringLiteral("Checksum") : checksumTitle_;
    default:
        return {};
    }
}
