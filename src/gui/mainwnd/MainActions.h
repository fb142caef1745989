#pragma once
#include <QObject>
#include <array>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

// The main window's commands, each one QAction shared by its menu item, its toolbar button and
// its shortcut. Shortcuts act in the main window only (a dialog in front, or a text field that
// takes the same keys for editing, keeps them).
enum class ECommand {
    NewSearch,
    OpenResult,
    SaveResult,
    Download,
    ExportText,
    ExportHtml,
    OpenConfiguration,
    SaveConfiguration,
    Exit,
    ShortcutOnDesktop,
    ShortcutTo,
    CopyUrl,
    SelectAll,
    InvertSelection,
    Find,
    FindNext,
    Back,
    Forward,
    TopLevel,
    HelpContents,
    GettingStarted,
    CustomSupport,
    TipOfTheDay,
    WebPage,
    About,
    Copy,
    Open,       // context menus only
    OpenFolder, // context menu of a file only
    Count
};

// The result list's context menus: one file selected, one folder selected, several items.
enum class EContextMenu { File, Folder, Several };

class CMainActions : public QObject {
    Q_OBJECT
public:
    // Creates the actions as children of the window and adds them to it, so that every
    // shortcut works whether or not its command is in a menu.
    explicit CMainActions(QWidget* pWindow);

    QAction* Get(ECommand command) const { return m_actions[std::size_t(command)]; }

    // The menus File, Edit, Go and Help, and the toolbar's thirteen buttons, in their order.
    void FillMenuBar(QMenuBar* pMenuBar) const;
    void FillToolBar(QToolBar* pToolBar) const;
    // Fills a context menu with its items. They run the window's commands, enabled as those are
    // when the menu is filled; Download is there only while it is enabled (results on servers).
    void FillContextMenu(QMenu* pMenu, EContextMenu kind) const;

private:
    std::array<QAction*, std::size_t(ECommand::Count)> m_actions{};
};
