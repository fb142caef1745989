// The files of the FTP server list: the server-list file and the text import.
#include "options/FtpImport.h"
#include "options/FtpServerList.h"
#include "options/TextLines.h"
#include "results/ArchiveReader.h"
#include "results/ArchiveWriter.h"
#include "results/FileFormatVersion.h"
#include "text/AsciiText.h"

// Each entry's fields are written as host, port, passive, logon kind, user, password, which
// differs from the column order. Load reads the same order, so both must change together.
void CFtpServerList::Save(const std::string& strPath) const {
    CArchiveWriter ar(strPath, true);
    ar.WriteUint32(kFileFormatVersion);
    ar.WriteUint32(uint32_t(GetCount()));
    for (int i = 0; i < GetCount(); ++i) {
        ar.WriteString(m_arrHosts[i]);
        ar.WriteInt32(m_arrPorts[i]);
        ar.WriteInt32(m_arrPassive[i]);
        ar.WriteInt32(m_arrLogonKinds[i]);
        ar.WriteString(m_arrUsers[i]);
        ar.WriteString(m_arrPasswords[i]);
    }
    ar.Commit();
}

void CFtpServerList::Load(const std::string& strPath) {
    CArchiveReader ar(strPath);
    ar.ReadUint32(); // the tag: any value
    uint32_t nCount = ar.ReadUint32();
    CFtpServerList loaded;
    CFtpItem item;
    // Entries collect in a separate list that is assigned only after the last one is read, so a
    // read that throws leaves this list untouched. Every field of item is overwritten on each
    // pass.
    for (uint32_t i = 0; i < nCount; ++i) {
        ar.ReadString(item.m_strHost);
        item.m_nPort = ar.ReadInt32();
        item.m_nPassive = ar.ReadInt32();
        item.m_nLogonKind = ar.ReadInt32();
        ar.ReadString(item.m_strUser);
        ar.ReadString(item.m_strPassword);
        loaded.Append(item);
    }
    *this = std::move(loaded);
}

void CFtpServerList::Import(const std::string& strPath) {
    CFtpServerList imported;
    for (const std::string& line : SplitTextLines(ReadTextFile(strPath))) {
        // Lines without a server scheme are skipped; parsed entries are appended without
        // NormalizeHost.
        if (std::optional<CFtpItem> item = ParseFtpImportLine(line))
            imported.Append(*item);
    }
    *this = std::move(imported);
}

void CFtpServerList::LoadOrImport(const std::string& strPath) {
    std::string strLower = LowerAscii(strPath);
    // "LIST.TXT" is imported; "list.txt.bak" is loaded as a server-list file.
    if (strLower.size() >= 4 && strLower.compare(strLower.size() - 4, 4, ".txt") == 0)
        Import(strPath);
    else
        Load(strPath);
}
