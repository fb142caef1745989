/*
 * Builds one QAction per ECommand from a table of texts, keys, tooltips and images, and stores it
 * at the command's index. The fill methods then place those same actions in menus, the toolbar and
 * context menus, so disabling or triggering an action affects every place it appears. The
 * constructor must run before any Fill call, because Get reads the array it fills. Context menus
 * add a few proxy items that forward to the shared actions.
 */
#include "mainwnd/MainActions.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>
#include <initializer_list>

namespace {

// One row of the command table. Fields that are empty or nullptr leave the matching action
// property unset.
struct CCommandInfo {
    ECommand command;
    const char* pszText;    // the menu text; the part after a tab names the keys
    QKeySequence keys;      // empty for none
    const char* pszTooltip; // the toolbar button's tooltip; nullptr when not on the toolbar
    const char* pszIcon;    // the toolbar image's name
};

// The constructor stores each entry by its command field, so the order of rows does not matter.
// Each command must appear exactly once, though: the assertion below checks only the number of
// rows, so a duplicate row plus a missing one would leave a slot in the action array null.
const CCommandInfo kCommands[] = {
    {ECommand::NewSearch, "&New Search\tCtrl+N", QKeySequence(Qt::CTRL | Qt::Key_N),
     "Start a new search", "new-search"},
    {ECommand::OpenResult, "&Open Result\tCtrl+O", QKeySequence(Qt::CTRL | Qt::Key_O),
     "Open an exist search result file", "open-result"},
    {ECommand::SaveResult, "&Save Result\tCtrl+S", QKeySequence(Qt::CTRL | Qt::Key_S),
     "Save search result to file", "save-result"},
    {ECommand::Download, "&Download...", {}, "Download the selected files", "download"},
    {ECommand::ExportText,
     "Export Result to &Text file",
     {},
     "Export search result to text file",
     "export-text"},
    {ECommand::ExportHtml,
     "Export Result to &HTML file",
     {},
     "Export search result to HTML file",
     "export-html"},
    {ECommand::OpenConfiguration,
     "O&pen Configuration",
     {},
     "Open an exist search option file",
     "open-config"},
    {ECommand::SaveConfiguration,
     "S&ave Configuration",
     {},
     "Save search option to file",
     "save-config"},
    {ECommand::Exit, "E&xit", {}, nullptr, nullptr},
    {ECommand::ShortcutOnDesktop, "Create &ShortCut On DeskTop", {}, nullptr, nullptr},
    {ECommand::ShortcutTo, "Create ShortCut &to...", {}, nullptr, nullptr},
    {ECommand::CopyUrl, "Copy URL to Clip&board", {}, nullptr, nullptr},
    {ECommand::SelectAll, "Select &All\tCtrl+A", QKeySequence(Qt::CTRL | Qt::Key_A), nullptr,
     nullptr},
    {ECommand::InvertSelection, "&Invert Selection", {}, nullptr, nullptr},
    {ECommand::Find, "&Find\tCtrl+F", QKeySequence(Qt::CTRL | Qt::Key_F),
     "Find specific items in result", "find"},
    {ECommand::FindNext, "Find &Next\tF3", QKeySequence(Qt::Key_F3), nullptr, nullptr},
    {ECommand::Back, "&Back\tAlt+Left Arrow", QKeySequence(Qt::ALT | Qt::Key_Left),
     "Go to the previous search result", "back"},
    {ECommand::Forward, "&Forward\tAlt+Right Arrow", QKeySequence(Qt::ALT | Qt::Key_Right),
     "Go to the next search result", "forward"},
    {ECommand::TopLevel, "&Top Level\tAlt+Home", QKeySequence(Qt::ALT | Qt::Key_Home),
     "Go to the original search result", "top-level"},
    {ECommand::HelpContents, "&Contents\tF1", QKeySequence(Qt::Key_F1), nullptr, nullptr},
    {ECommand::GettingStarted, "&Getting Started", {}, nullptr, nullptr},
    {ECommand::CustomSupport, "Custom &Support", {}, nullptr, nullptr},
    {ECommand::TipOfTheDay, "Ti&p of the Day...", {}, nullptr, nullptr},
    {ECommand::WebPage, "Trawlex on the &Web", {}, nullptr, nullptr},
    {ECommand::About, "&About", {}, "About...", "about"},
    {ECommand::Copy, "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), nullptr, nullptr},
    {ECommand::Open, "Open", {}, nullptr, nullptr},
    {ECommand::OpenFolder, "Open Folder", {}, nullptr, nullptr},
};
static_assert(std::size(kCommands) == std::size_t(ECommand::Count));

// Adds the groups' actions to a menu or the toolbar, with a separator between two groups.
void AddItems(QWidget* pTarget, const CMainActions& actions,
              std::initializer_list<std::initializer_list<ECommand>> groups) {
    // A separator goes before every group except the first. For example, the File menu's five
    // groups get four separators.
    bool bFirst = true;
    for (const auto& group : groups) {
        if (!bFirst) {
            // The separator action is parented to the menu or toolbar it is added to, so it is
            // deleted with that target.
            auto* pSeparator = new QAction(pTarget);
            pSeparator->setSeparator(true);
            pTarget->addAction(pSeparator);
        }
        bFirst = false;
        for (ECommand command : group)
            pTarget->addAction(actions.Get(command));
    }
}

} // namespace

CMainActions::CMainActions(QWidget* pWindow) : QObject(pWindow) {
    for (const CCommandInfo& info : kCommands) {
        const QString strText = QString::fromLatin1(info.pszText);
        QAction* pAction = new QAction(strText, pWindow);
        // The toolbar's text where an image is missing: the menu text without keys or '&'.
        pAction->setIconText(strText.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')));
        if (!info.keys.isEmpty()) {
            pAction->setShortcut(info.keys);
            // WindowShortcut makes the keys act anywhere in the active main window, including its
            // child widgets, but not in a separate dialog window.
            pAction->setShortcutContext(Qt::WindowShortcut);
        }
        if (info.pszTooltip)
            pAction->setToolTip(QString::fromLatin1(info.pszTooltip));
        if (info.pszIcon)
            pAction->setIcon(
                QIcon(QStringLiteral(":/toolbar/%1.svg").arg(QLatin1String(info.pszIcon))));
        // Copy, Open and OpenFolder are in no menu bar menu and not on the toolbar. Copy's Ctrl+C
        // works only because of this line.
        pWindow->addAction(pAction);
        m_actions[std::size_t(info.command)] = pAction;
    }
}

void CMainActions::FillMenuBar(QMenuBar* pMenuBar) const {
    using C = ECommand;
    AddItems(pMenuBar->addMenu(QStringLiteral("&File")), *this,
             {{C::NewSearch, C::OpenResult, C::SaveResult},
              {C::Download},
              {C::ExportText, C::ExportHtml},
              {C::OpenConfiguration, C::SaveConfiguration},
              {C::Exit}});
    AddItems(pMenuBar->addMenu(QStringLiteral("&Edit")), *this,
             {{C::ShortcutOnDesktop, C::ShortcutTo},
              {C::CopyUrl},
              {C::SelectAll, C::InvertSelection},
              {C::Find, C::FindNext}});
    AddItems(pMenuBar->addMenu(QStringLiteral("&Go")), *this, {{C::Back, C::Forward, C::TopLevel}});
    AddItems(pMenuBar->addMenu(QStringLiteral("&Help")), *this,
             {{C::HelpContents, C::GettingStarted, C::CustomSupport},
              {C::TipOfTheDay, C::WebPage},
              {C::About}});
}

void CMainActions::FillToolBar(QToolBar* pToolBar) const {
    using C = ECommand;
    // Five groups of 5, 2, 2, 3 and 1 buttons. The order differs from the Go menu here: Top Level
    // comes before Back and Forward.
    AddItems(pToolBar, *this,
             {{C::NewSearch, C::OpenResult, C::SaveResult, C::ExportText, C::ExportHtml},
              {C::OpenConfiguration, C::SaveConfiguration},
              {C::Find, C::Download},
              {C::TopLevel, C::Back, C::Forward},
              {C::About}});
}

void CMainActions::FillContextMenu(QMenu* pMenu, EContextMenu kind) const {
    // The context menus name some commands differently from the Edit menu.
    auto add = [this, pMenu](ECommand command, const char* pszText) {
        // Builds a proxy item with its own text instead of reusing the shared action, so the Edit
        // menu's wording stays unchanged.
        QAction* pCommand = Get(command);
        QAction* pItem = pMenu->addAction(QString::fromLatin1(pszText));
        // The enabled state is copied once, when the menu is filled; later changes to the command
        // are not followed by the proxy.
        pItem->setEnabled(pCommand->isEnabled());
        // Triggering the proxy triggers the shared command, so the command's own handlers run.
        QObject::connect(pItem, &QAction::triggered, pCommand, &QAction::trigger);
    };
    // Open always comes first, followed by Open Folder for a single file. For example, a File menu
    // holds Open, Open Folder, Download (if enabled), a separator, the two shortcut items, a
    // separator and Copy URL.
    pMenu->addAction(Get(ECommand::Open));
    if (kind == EContextMenu::File)
        pMenu->addAction(Get(ECommand::OpenFolder));
    if (Get(ECommand::Download)->isEnabled())
        pMenu->addAction(Get(ECommand::Download));
    pMenu->addSeparator();
    add(ECommand::ShortcutOnDesktop, "Create Shortcut on Desktop");
    add(ECommand::ShortcutTo, "Create Shortcut to...");
    // With several items selected, the menu ends after the shortcut items and has no Copy URL.
    if (kind != EContextMenu::Several) {
        pMenu->addSeparator();
        add(ECommand::CopyUrl, "Copy URL to Clip&board");
    }
}
