// Placeholder until the option pages land: keeps the record it is given so the main window can
// be built and tested against the final interface.
#include "options/OptionSheet.h"

#include "options/SearchCriteria.h"

namespace {
CSearchCriteria& Stored() {
    static CSearchCriteria criteria;
    return criteria;
}
} // namespace

COptionSheet::COptionSheet(QWidget* pParent) : QTabWidget(pParent) {}

bool COptionSheet::ExchangeCriteria(CSearchCriteria& criteria, bool bSave) {
    if (bSave)
        criteria = Stored();
    else
        Stored() = criteria;
    return true;
}

void COptionSheet::ResetSheet() {}

void COptionSheet::ShowLogPage() {}
