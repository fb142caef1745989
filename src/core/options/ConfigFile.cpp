// The configuration file: one CSearchCriteria in the archive encoding.
//
//   uint32 version (310); uint32 settings block length (64), only when version >= 300;
//   settings block: tag word 0x004649EC, then fifteen uint32 settings;
//   string names; uint32 from-time; uint32 to-time;
//   name list A, name list B, folder list: each a uint32 count, then the strings;
//   version >= 300 only: hosts, users, passwords (uint32 count, strings), logon kinds, ports,
//   passive flags (uint32 count, uint32 words).
#include <algorithm>
#include <tuple>
#include <type_traits>

#include "options/SearchCriteria.h"
#include "results/ArchiveReader.h"
#include "results/ArchiveWriter.h"

namespace {

constexpr uint32_t kSettingsTag = 0x004649EC;
constexpr uint32_t kSettingsBlockLength = 64;
constexpr uint32_t kFirstVersionWithFtp = 300;

// The fifteen settings in their file order, behind the tag word.
template <class Criteria> auto SettingsOf(Criteria& c) {
    return std::tie(c.m_bIncludeSubfolders, c.m_nFileType, c.m_nTarget, c.m_bNameListA,
                    c.m_bNameListB, c.m_nFolderMode, c.m_bDate, c.m_nDateKind, c.m_nDateMode,
                    c.m_nPeriodUnit, c.m_nPeriodCount, c.m_bLarger, c.m_bSmaller, c.m_nLargerKB,
                    c.m_nSmallerKB);
}

void Save(const CSearchCriteria& c, const std::string& strPath, int nVersion) {
    CArchiveWriter ar(strPath, true); // the server list holds passwords
    ar.WriteInt32(nVersion);
    if (uint32_t(nVersion) >= kFirstVersionWithFtp)
        ar.WriteUint32(kSettingsBlockLength);
    ar.WriteUint32(kSettingsTag);
    std::apply([&](const auto&... setting) { (ar.WriteUint32(uint32_t(setting)), ...); },
               SettingsOf(c));
    ar.WriteString(c.m_strNames);
    ar.WriteUint32(c.m_timeFrom);
    ar.WriteUint32(c.m_timeTo);
    ar.WriteStringList(c.m_arrNameListA);
    ar.WriteStringList(c.m_arrNameListB);
    ar.WriteStringList(c.m_arrFolderPatterns);
    if (uint32_t(nVersion) >= kFirstVersionWithFtp) {
        const CFtpServerList& ftp = c.m_ftpServers;
        ar.WriteStringList(ftp.m_arrHosts);
        ar.WriteStringList(ftp.m_arrUsers);
        ar.WriteStringList(ftp.m_arrPasswords);
        ar.WriteWordList(ftp.m_arrLogonKinds);
        ar.WriteWordList(ftp.m_arrPorts);
        ar.WriteWordList(ftp.m_arrPassive);
    }
    ar.Commit();
}

// Columns of unequal length (never written by the program) are cut to the shortest, so that
// the list stays a list of whole entries.
void TruncateToShortest(CFtpServerList& ftp) {
    std::size_t n =
        std::min({ftp.m_arrHosts.size(), ftp.m_arrUsers.size(), ftp.m_arrPasswords.size(),
                  ftp.m_arrLogonKinds.size(), ftp.m_arrPorts.size(), ftp.m_arrPassive.size()});
    ftp.m_arrHosts.resize(n);
    ftp.m_arrUsers.resize(n);
    ftp.m_arrPasswords.resize(n);
    ftp.m_arrLogonKinds.resize(n);
    ftp.m_arrPorts.resize(n);
    ftp.m_arrPassive.resize(n);
}

void Load(CSearchCriteria& c, const std::string& strPath) {
    CArchiveReader ar(strPath);
    uint32_t nVersion = ar.ReadUint32();
    uint32_t nBlockLength = kSettingsBlockLength;
    if (nVersion >= kFirstVersionWithFtp)
        nBlockLength = ar.ReadUint32();
    ar.ReadUint32(); // the tag word: any value
    std::apply(
        [&](auto&... setting) {
            ((setting = static_cast<std::remove_reference_t<decltype(setting)>>(ar.ReadUint32())),
             ...);
        },
        SettingsOf(c));
    // A longer block carries words this version does not know; a shorter one is read as 64.
    if (nBlockLength > kSettingsBlockLength)
        ar.Skip(nBlockLength - kSettingsBlockLength);
    ar.ReadString(c.m_strNames);
    c.m_timeFrom = ar.ReadUint32();
    c.m_timeTo = ar.ReadUint32();
    ar.ReadStringList(c.m_arrNameListA);
    ar.ReadStringList(c.m_arrNameListB);
    ar.ReadStringList(c.m_arrFolderPatterns);
    if (nVersion >= kFirstVersionWithFtp) {
        CFtpServerList& ftp = c.m_ftpServers;
        ar.ReadStringList(ftp.m_arrHosts);
        ar.ReadStringList(ftp.m_arrUsers);
        ar.ReadStringList(ftp.m_arrPasswords);
        ar.ReadWordList(ftp.m_arrLogonKinds);
        ar.ReadWordList(ftp.m_arrPorts);
        ar.ReadWordList(ftp.m_arrPassive);
        TruncateToShortest(ftp);
    }
}

} // namespace

void CSearchCriteria::SaveLoadFile(bool bSave, const std::string& strPath, int nVersion) {
    if (bSave) {
        Save(*this, strPath, nVersion);
        return;
    }
    // Read into a copy, so that a file that fails part-way changes nothing.
    CSearchCriteria loaded = *this;
    Load(loaded, strPath);
    *this = std::move(loaded);
}
