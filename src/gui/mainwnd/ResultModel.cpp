/*
 * Serves the engine's current view as a five-column table. data fetches a row's item through a
 * small cache, formats its text with GetCellText, and asks the file type catalog for the Name
 * column's icon. The row count changes only in GrowTo, which inserts rows at the end, and in
 * Reload, which resets the model and empties the cache.
 */
#include "mainwnd/ResultModel.h"

#include "common/ByteText.h"
#include "engine/CellText.h"
#include "engine/ResultColumn.h"
#include "engine/SearchEngine.h"
#include "mainwnd/FileTypeCatalog.h"

namespace {
constexpr int kCachedRows = 512; // more than a screen of rows
const char* const kHeaders[kColumnCount] = {"Name", "URL", "Size", "Type", "Modified"};
} // namespace

CResultModel::CResultModel(const CSearchEngine& engine, CFileTypeCatalog& types, QObject* pParent)
    : QAbstractTableModel(pParent), m_engine(engine), m_types(types) {}

int CResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nRows;
}

int CResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CResultModel::data(const QModelIndex& index, int nRole) const {
    // Invalid indexes, and indexes with a parent, yield an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (nRole == Qt::TextAlignmentRole)
        return index.column() == COLUMN_SIZE ? int(Qt::AlignRight | Qt::AlignVCenter)
                                             : int(Qt::AlignLeft | Qt::AlignVCenter);
    // Only the display text is served, plus the icon for the Name column. Every other role, such
    // as a tooltip, gets an empty value.
    if (nRole != Qt::DisplayRole && !(nRole == Qt::DecorationRole && index.column() == COLUMN_NAME))
        return {};
    const CResultItem* item = CachedItem(index.row());
    // If the engine returns no item for the row, the cell is painted empty.
    if (!item)
        return {};
    if (nRole == Qt::DecorationRole)
        return m_types.Icon(item->m_strName, item->IsFolder());
    std::string strText;
    GetCellText(*item, index.column(), strText);
    return FromBytes(strText);
}

QVariant CResultModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= kColumnCount)
        return {};
    if (nRole == Qt::DisplayRole)
        return QString::fromLatin1(kHeaders[nSection]);
    if (nRole == Qt::TextAlignmentRole)
        return int((nSection == COLUMN_SIZE ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

const CResultItem* CResultModel::CachedItem(int nRow) const {
    auto it = m_cache.constFind(nRow);
    if (it != m_cache.constEnd())
        return &*it;
    std::optional<CResultItem> item = m_engine.GetResult(nRow);
    if (!item)
        return nullptr;
    // When the cache is full, it is emptied entirely rather than losing one entry. For example,
    // with 512 rows cached, a request for row 600 leaves only row 600. The returned pointer must
    // be used before the next call, since a later insert or clear can move or drop the item.
    if (m_cache.size() >= kCachedRows)
        m_cache.clear();
    return &*m_cache.insert(nRow, std::move(*item));
}

void CResultModel::GrowTo(int nCount) {
    if (nCount <= m_nRows)
        return;
    // Growing from 100 to 150 inserts rows 100 to 149 in one notification.
    beginInsertRows({}, m_nRows, nCount - 1);
    m_nRows = nCount;
    endInsertRows();
}

void CResultModel::Reload(const std::function<void()>& changeView) {
    struct EndReset {
        CResultModel& model;
        // The destructor runs on a normal return and also when changeView throws, so endResetModel
        // always pairs with beginResetModel. It reads the engine's count after changeView has run.
        ~EndReset() {
            model.m_nRows = model.m_engine.GetResultCount();
            model.endResetModel();
        }
    };
    beginResetModel();
    // The cached items belong to the old view, so they are dropped while no view can read them.
    m_cache.clear();
    EndReset end{*this};
    if (changeView)
        changeView();
}
