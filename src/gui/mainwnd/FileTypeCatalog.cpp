/*
 * Maps file names to MIME types by their extension, and from those to type descriptions and icons.
 * TypeOf caches one type per lowercased extension, including failed lookups, and both TypeName and
 * Icon build on it. Icon keeps a second cache of theme icons keyed by MIME type name.
 */
#include "mainwnd/FileTypeCatalog.h"

#include <QApplication>
#include <QStyle>

#include "common/ByteText.h"

CFileTypeCatalog::CFileTypeCatalog()
    : m_fileIcon(QIcon::fromTheme(QStringLiteral("text-x-generic"),
                                  QApplication::style()->standardIcon(QStyle::SP_FileIcon))),
      m_folderIcon(QIcon::fromTheme(QStringLiteral("folder"),
                                    QApplication::style()->standardIcon(QStyle::SP_DirIcon))) {}

// The extension is the text after the last dot, lowercased: "a.tar.GZ" gives "gz". A name with no
// dot gives an empty key, which is cached with an invalid type.
const QMimeType& CFileTypeCatalog::TypeOf(const std::string& strName) {
    std::size_t nDot = strName.rfind('.');
    QString strExtension =
        nDot == std::string::npos ? QString() : FromBytes(strName.substr(nDot + 1)).toLower();
    auto it = m_typeByExtension.find(strExtension);
    if (it == m_typeByExtension.end()) {
        QMimeType type;
        if (!strExtension.isEmpty())
            type = m_database.mimeTypeForFile(QStringLiteral("name.") + strExtension,
                                              QMimeDatabase::MatchExtension);
        it = m_typeByExtension.insert(strExtension, type);
    }
    return *it;
}

std::string CFileTypeCatalog::TypeName(const std::string& strName) {
    const QMimeType& type = TypeOf(strName);
    // An unknown or default type yields an empty name rather than a generic description.
    if (!type.isValid() || type.isDefault())
        return {};
    return ToBytes(type.comment());
}

QIcon CFileTypeCatalog::Icon(const std::string& strName, bool bFolder) {
    if (bFolder)
        return m_folderIcon;
    const QMimeType& type = TypeOf(strName);
    if (!type.isValid() || type.isDefault())
        return m_fileIcon;
    auto it = m_iconByType.find(type.name());
    if (it == m_iconByType.end()) {
        // The type's own theme icon is tried first, then its generic icon, then the plain file
        // icon.
        QIcon icon =
            QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), m_fileIcon));
        it = m_iconByType.insert(type.name(), icon);
    }
    return *it;
}
