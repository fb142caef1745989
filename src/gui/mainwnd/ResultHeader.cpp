/*
 * Draws each header section itself. It fills a QStyleOptionHeader from the model's header text and
 * alignment, the header's sort state and the section's visual position, then hands it to the
 * style. No selection state ever enters the option, so a section never appears highlighted or asks
 * about a selected column.
 */
#include "mainwnd/ResultHeader.h"

#include <QPainter>
#include <QStyleOptionHeader>

CResultHeader::CResultHeader(QWidget* pParent) : QHeaderView(Qt::Horizontal, pParent) {
    setHighlightSections(false);
    setSectionsClickable(true);
    // Section -1 means no column shows a sort arrow until a sort indicator is set.
    setSortIndicator(-1, Qt::AscendingOrder);
}

void CResultHeader::paintSection(QPainter* pPainter, const QRect& rect, int nSection) const {
    // An empty rectangle or a missing model draws nothing, which leaves the section blank.
    if (!rect.isValid() || !model())
        return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = nSection;
    option.text = model()->headerData(nSection, orientation(), Qt::DisplayRole).toString();
    const QVariant alignment = model()->headerData(nSection, orientation(), Qt::TextAlignmentRole);
    if (alignment.isValid())
        option.textAlignment = Qt::Alignment(alignment.toInt());
    option.state |= QStyle::State_Raised;
    if (isEnabled() && window()->isActiveWindow())
        option.state |= QStyle::State_Active;
    // Qt's own convention: an ascending sort shows the "down" indicator.
    if (isSortIndicatorShown() && sortIndicatorSection() == nSection)
        option.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder
                                   ? QStyleOptionHeader::SortDown
                                   : QStyleOptionHeader::SortUp;
    const int nVisual = visualIndex(nSection);
    const int nLast = count() - 1;
    // The visual index is used so that moved sections get the correct end shapes. For example,
    // with 5 sections, visual index 0 is Beginning, 4 is End, and 1 to 3 are Middle.
    option.position = count() == 1       ? QStyleOptionHeader::OnlyOneSection
                      : nVisual == 0     ? QStyleOptionHeader::Beginning
                      : nVisual == nLast ? QStyleOptionHeader::End
                                         : QStyleOptionHeader::Middle;
    // Saving and restoring the painter keeps any pen, brush or clip the style sets from carrying
    // over into the next section.
    pPainter->save();
    style()->drawControl(QStyle::CE_Header, &option, pPainter, this);
    pPainter->restore();
}
