/*
 * Holds the transfer rows in a vector and shows them as a six-column table. Transfers appends rows
 * and then feeds each poll through Update, which keeps a smoothed rate and signals only rows that
 * need repainting. Progress is an integer percent for the panel's delegate to draw, or -1 when the
 * size is unknown.
 */
#include "download/TransferModel.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include "common/ByteText.h"
#include "ftp/FtpHostPath.h"
#include "text/AmountText.h"
#include "text/PathText.h"

namespace {

// The weight of the newest poll in a row's rate: it follows changes within a few seconds
// without jumping at every poll.
constexpr double kRateWeight = 0.3;

// Shows the host name alone and adds ":port" only when the port differs from what
// DefaultServerPort gives for that host.
QString ServerText(const CFtpItem& server) {
    QString strHost = FromBytes(CFtpHostPath(server.m_strHost).HostName());
    if (server.m_nPort != DefaultServerPort(server.m_strHost))
        strHost += QStringLiteral(":%1").arg(server.m_nPort);
    return strHost;
}

QString StateText(const CTransferRow& row) {
    using S = CTransferRow::State;
    // Every state has a case; the trailing empty return covers only values outside the enum.
    switch (row.state) {
    case S::Queued:
        return QStringLiteral("Queued");
    case S::Listing:
        return QStringLiteral("Listing");
    case S::Transferring:
        return QStringLiteral("Transferring");
    case S::Asking:
        return QStringLiteral("Asking: ") + row.strWhy;
    case S::Paused:
        return QStringLiteral("Paused");
    case S::Done:
        return row.file.bFolder ? QStringLiteral("Listed: ") + row.strWhy : QStringLiteral("Done");
    case S::Skipped:
        return QStringLiteral("Skipped: ") + row.strWhy;
    case S::Failed:
        return QStringLiteral("Failed: ") + row.strWhy;
    }
    return {};
}

} // namespace

QString CTransferRow::LocalPath() const {
    // strLocal holds raw bytes; decodeName turns them into a QString in the local file-name
    // encoding before they are joined onto the target folder.
    return QDir(strTarget).filePath(QFile::decodeName(QByteArray::fromStdString(strLocal)));
}

CTransferModel::CTransferModel(QObject* pParent) : QAbstractTableModel(pParent) {}

int CTransferModel::rowCount(const QModelIndex& parent) const {
    // The model is a flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CTransferModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CTransferModel::data(const QModelIndex& index, int nRole) const {
    // Indexes past the last row get an empty value.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CTransferRow& row = Row(index.row());
    const std::optional<uint64_t>& nSize = row.file.remote.nSize;
    if (nRole == Qt::TextAlignmentRole && (index.column() == Size || index.column() == Rate))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (nRole == Qt::ToolTipRole && index.column() == Name)
        return FromBytes(row.file.strShown);
    if (nRole != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Name:
        return FromBytes(row.file.strName) + (row.file.bFolder ? QStringLiteral("/") : QString());
    case Server:
        return ServerText(row.server);
    case Size:
        return nSize ? FromBytes(ByteAmountText(double(*nSize))) : QString();
    case Progress:
        // A Done row shows 100 even when its size was never known.
        if (row.state == CTransferRow::State::Done)
            return 100;
        if (!nSize)
            return -1;
        // For example, 750 of 1000 bytes gives 75. More bytes on disk than the listed size is
        // capped at 100, and a zero-byte file shows 0 until it is Done.
        return *nSize == 0 ? 0 : int(std::min<uint64_t>(row.nBytes * 100 / *nSize, 100));
    case Rate:
        return row.state == CTransferRow::State::Transferring
                   ? FromBytes(ByteAmountText(row.nRate)) + QStringLiteral("/s")
                   : QString();
    case State:
        return StateText(row);
    }
    return {};
}

QVariant CTransferModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return {};
    static const char* const kTitles[] = {"Name", "Server", "Size", "Progress", "Rate", "State"};
    // Sections outside the six titles get a null value.
    return nSection >= 0 && nSection < ColumnCount ? QString::fromLatin1(kTitles[nSection])
                                                   : QVariant();
}

int CTransferModel::Append(std::vector<CTransferRow> rows) {
    // The index of the first new row is returned even when rows is empty; in that case it is the
    // current count and no insert signal is sent.
    const int nFirst = rowCount();
    if (rows.empty())
        return nFirst;
    beginInsertRows({}, nFirst, nFirst + int(rows.size()) - 1);
    for (CTransferRow& row : rows)
        m_rows.push_back(std::move(row));
    endInsertRows();
    return nFirst;
}

void CTransferModel::RemoveFrom(int nFirst) {
    if (nFirst >= rowCount())
        return;
    // Removes every row from nFirst to the end in one signal; an nFirst past the end does nothing.
    beginRemoveRows({}, nFirst, rowCount() - 1);
    m_rows.resize(std::size_t(nFirst));
    endRemoveRows();
}

void CTransferModel::Update(int nRow, CTransferRow::State state, uint64_t nBytes,
                            const QString& strWhy, const std::string& strLocal, double seconds) {
    // nRow must be an existing row; the index is not checked.
    CTransferRow& row = m_rows[std::size_t(nRow)];
    // Measured from the second poll of a transfer on: the first may count a resumed ".part".
    const bool bGoingOn = row.state == CTransferRow::State::Transferring &&
                          state == CTransferRow::State::Transferring;
    // The rate drops to 0 unless the row was Transferring both before and now. Otherwise the new
    // speed is blended in: with an old rate of 100000 B/s and 50000 more bytes in 0.25 s, the new
    // speed is 200000 B/s, and 0.3*200000 + 0.7*100000 = 130000 B/s. If the byte count went down
    // or no time passed, the old rate stays.
    if (!bGoingOn)
        row.nRate = 0;
    else if (seconds > 0 && nBytes >= row.nBytes)
        row.nRate =
            kRateWeight * (double(nBytes - row.nBytes) / seconds) + (1 - kRateWeight) * row.nRate;
    // An unchanged row that is not transferring sends no signal. A transferring row always signals
    // because its rate may have moved; strLocal is not part of the comparison.
    if (row.state == state && row.nBytes == nBytes && row.strWhy == strWhy &&
        state != CTransferRow::State::Transferring)
        return;
    row.state = state;
    row.nBytes = nBytes;
    row.strWhy = strWhy;
    row.strLocal = strLocal;
    RowChanged(nRow);
}

// Unlike Update, this always signals and clears the rate, leaving nBytes and strLocal as they
// were.
void CTransferModel::SetState(int nRow, CTransferRow::State state, const QString& strWhy) {
    CTransferRow& row = m_rows[std::size_t(nRow)];
    row.state = state;
    row.strWhy = strWhy;
    row.nRate = 0;
    RowChanged(nRow);
}

void CTransferModel::RowChanged(int nRow) {
    // The whole row, first to last column, is marked changed.
    Q_EMIT dataChanged(index(nRow, 0), index(nRow, ColumnCount - 1));
}
