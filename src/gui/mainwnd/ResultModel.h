#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <functional>

#include "results/ResultItem.h"

class CFileTypeCatalog;
class CSearchEngine;

// The result list's model: the engine's current view, five columns, nothing stored per row.
// Cells are asked of the engine when they are painted. The row count is the model's own: it
// changes only on the UI thread, by GrowTo while a search appends and by Reload when the view
// is replaced, so the list never shows a row the engine has not reported yet. UI thread only.
class CResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    CResultModel(const CSearchEngine& engine, CFileTypeCatalog& types, QObject* pParent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

    // Rows appended by a running search: one insertion from the current count to nCount;
    // nothing when nCount is not larger.
    void GrowTo(int nCount);
    // The engine's view is replaced (cleared, loaded, another level): runs changeView, if any,
    // inside a model reset and takes the engine's new count. Exception-safe: a throwing
    // changeView still ends the reset, with the count the engine has then.
    void Reload(const std::function<void()>& changeView = {});

private:
    // The item of a row. The items of the rows painted lately are kept (at most a few hundred,
    // whatever the row count), so that repainting while a search appends takes no engine lock:
    // the appending threads contend for the view lock that each engine request takes. A row's
    // item does not change until the next reset, which empties the cache.
    const CResultItem* CachedItem(int nRow) const;

    const CSearchEngine& m_engine;
    CFileTypeCatalog& m_types;
    int m_nRows = 0;
    mutable QHash<int, CResultItem> m_cache;
};
