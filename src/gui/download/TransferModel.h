#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "engine/Downloader.h"

// One file or folder of the transfers panel: what is fetched, from where and to where (kept so
// that it can be resumed or tried again), and where it stood at the last poll of its download. A
// folder's row stands for the walk of its content (Listing, then Done with the number of files
// found, or Failed); the files found get rows of their own.
struct CTransferRow {
    enum class State { Queued, Listing, Transferring, Asking, Paused, Done, Skipped, Failed };

    CFtpItem server;
    CDownloadFile file;
    QString strTarget;
    EExisting existing = EExisting::Rename;

    State state = State::Queued;
    uint64_t nBytes = 0;  // on disk
    double nRate = 0;     // bytes a second, while transferring
    QString strWhy;       // Asking, Skipped, Failed: why
    std::string strLocal; // Done, Skipped: where it went, relative to the target

    // Where the file is on disk (Done, Skipped).
    QString LocalPath() const;
    bool HasEnded() const {
        return state == State::Done || state == State::Skipped || state == State::Failed;
    }
};

// The rows of the transfers panel: name, server, size, progress (percent, -1 when the size is
// not known), rate and state ("Asking: ..." while a question about a file there waits). The rows
// only grow. UI thread only.
class CTransferModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Server, Size, Progress, Rate, State, ColumnCount };

    explicit CTransferModel(QObject* pParent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;

    const CTransferRow& Row(int nRow) const { return m_rows[std::size_t(nRow)]; }
    // Appends the rows (queued); returns the number of the first.
    int Append(std::vector<CTransferRow> rows);
    // Takes the rows from nFirst on away again.
    void RemoveFrom(int nFirst);
    // A poll of the row's download, seconds after the last one: the rate follows the bytes.
    void Update(int nRow, CTransferRow::State state, uint64_t nBytes, const QString& strWhy,
                const std::string& strLocal, double seconds);
    void SetState(int nRow, CTransferRow::State state, const QString& strWhy = {});

private:
    void RowChanged(int nRow);

    std::vector<CTransferRow> m_rows;
};
