#pragma once
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

// The tips file read in rotation: each line that does not begin with a space, a tab, ";" or a
// line end is one tip; lines of more than 999 characters are read in pieces of 999, each piece
// treated like a line. The position of the next tip and the file's time stamp are kept by the
// caller between runs (the tip dialog keeps them in the settings); a file with another time stamp
// starts again at its first tip.
//
// One object per dialog; not thread-safe (the UI thread owns it). Bytes are read unchanged; a
// carriage return before a line feed belongs to the line end.
class CTipFile {
public:
    // The tip text shown when the file cannot be opened.
    static constexpr const char* kMissingText =
        "Tips file does not exist in the prescribed directory";
    // The message shown when the file cannot be moved to the position of the next tip.
    static constexpr const char* kTroubleText = "Trouble reading the tips file";
    static constexpr std::size_t kMaxPiece = 999;

    enum class EOpen {
        opened,  // the first tip is read
        missing, // no file: the tip is kMissingText, HasFile() is false
        trouble, // the stored position cannot be reached: show kTroubleText; the tip is empty and
                 // the next one is searched from the start of the file
    };

    // Opens the file and reads the tip to show. strStoredTimeStamp and nStoredPos are the values
    // kept from the last run (empty and 0 at the first); a time stamp that differs from the
    // file's own sets the position to 0.
    EOpen Open(const std::string& strPath, const std::string& strStoredTimeStamp,
               std::int64_t nStoredPos);

    // Reads the next tip, wrapping to the start of the file at its end. After one whole pass over
    // the file without a tip the tip is empty and HasTips() false. Returns false when the file
    // could not be moved back to its start (show kTroubleText; the tip is empty and HasTips()
    // false). Only while HasFile().
    bool NextTip();

    bool HasFile() const { return m_file.is_open(); }
    // False when the file is missing, holds no tip line at all or cannot be read: "Next Tip" is of
    // no use then.
    bool HasTips() const { return m_bHasTips; }
    // The current tip without its line end; kMissingText when the file is missing.
    const std::string& GetTip() const { return m_strTip; }
    // The file's last-write time in the form of FormatTimeStamp; empty when the file is missing.
    const std::string& GetTimeStamp() const { return m_strTimeStamp; }
    // The byte offset at which the next tip will be searched; 0 when the file is missing.
    std::int64_t GetFilePos();

    // "Www Mmm dd hh:mm:ss yyyy" in local time with English names, the day space-padded:
    // 24 characters for years 1000 to 9999, e.g. "Sat Dec  5 09:03:07 2026".
    static std::string FormatTimeStamp(std::time_t t);

private:
    // One line or piece of a line, without its line end; false at the end of the file or on a
    // read error.
    bool ReadPiece(std::string& strPiece);
    bool Rewind();

    std::ifstream m_file;
    std::string m_strTip;
    std::string m_strTimeStamp;
    bool m_bHasTips = false;
};
