#include "options/PageLog.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ByteText.h"

namespace {

// The last nMaxLines lines of strText (each ends with a line feed), or all of them when there
// are fewer.
std::string_view LastLines(std::string_view strText, int nMaxLines) {
    size_t nStart = strText.size() - 1; // from the line feed of the last line
    for (int nLines = 0; nLines < nMaxLines; ++nLines) {
        const size_t nFeed = nStart == 0 ? std::string_view::npos : strText.rfind('\n', nStart - 1);
        if (nFeed == std::string_view::npos)
            return strText;
        nStart = nFeed;
    }
    return strText.substr(nStart + 1);
}

bool HasAtLeastLines(std::string_view strText, int nLines) {
    return std::count(strText.begin(), strText.end(), '\n') >= nLines;
}

// The lines decoded as the window shows the core's strings; a batch that is not UTF-8 as a
// whole is decoded line by line, so that one Latin-1 line does not change how the others read.
QString DecodeLines(std::string_view strText) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString strDecoded = decoder.decode(QByteArrayView(strText.data(), qsizetype(strText.size())));
    if (!decoder.hasError())
        return strDecoded;
    strDecoded.clear();
    size_t nStart = 0;
    while (nStart < strText.size()) {
        const size_t nFeed = strText.find('\n', nStart);
        const size_t nEnd = nFeed == std::string_view::npos ? strText.size() : nFeed + 1;
        strDecoded += FromBytes(std::string(strText.substr(nStart, nEnd - nStart)));
        nStart = nEnd;
    }
    return strDecoded;
}

} // namespace

CPageLog::CPageLog(QWidget* pParent) : QWidget(pParent), m_pText(new QPlainTextEdit(this)) {
    m_pText->setObjectName(QStringLiteral("logText"));
    m_pText->setReadOnly(true);
    m_pText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pText->setUndoRedoEnabled(false);
    m_pText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pText->setMaximumBlockCount(g_nMaxLogLines);
    m_pText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pText);

    AppendText(AttachLogView(this));
}

CPageLog::~CPageLog() {
    // After this no thread calls OnLogPending; a flush still queued dies with the page.
    AttachLogView(nullptr);
}

void CPageLog::OnLogCleared() {
    m_pText->clear();
}

void CPageLog::OnLogPending() {
    if (!m_bFlushPosted.exchange(true))
        QMetaObject::invokeMethod(this, &CPageLog::Flush, Qt::QueuedConnection);
}

void CPageLog::Flush() {
    // Cleared first: an append after the take posts the next flush.
    m_bFlushPosted.store(false);
    AppendText(TakePendingLog());
}

void CPageLog::AppendText(const std::string& strText) {
    if (strText.empty())
        return;
    std::string_view strLines = LastLines(strText, g_nMaxLogLines);
    if (HasAtLeastLines(strLines, g_nMaxLogLines))
        m_pText->clear(); // the batch alone fills the page
    if (strLines.back() == '\n')
        strLines.remove_suffix(1); // each line is a paragraph: the last line feed ends it
    m_pText->appendPlainText(DecodeLines(strLines));
}
