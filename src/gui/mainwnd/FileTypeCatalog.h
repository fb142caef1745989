#pragma once
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>
#include <string>

// Type names and small icons of result items, from the desktop's file type database, by the
// file name alone (nothing on disk is touched: results are mostly remote). A file's type is
// decided by its last extension, so both are cached per extension; icons fall back to the
// style's own file and folder images where the desktop has no icon theme. UI thread only.
class CFileTypeCatalog {
public:
    CFileTypeCatalog();

    // The type's description ("PDF document"), or empty when the database knows none.
    std::string TypeName(const std::string& strName);
    QIcon Icon(const std::string& strName, bool bFolder);

private:
    const QMimeType& TypeOf(const std::string& strName);

    QMimeDatabase m_database;
    QHash<QString, QMimeType> m_typeByExtension;
    QHash<QString, QIcon> m_iconByType;
    QIcon m_fileIcon;
    QIcon m_folderIcon;
};
