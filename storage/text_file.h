// Whole texts in memory: read from or written to a file or stream in one
// piece (ANSI, which is Windows-1252 here, or UTF-16 after a byte-order
// mark), handed out line by line; key=value lookup (CConfigFile) and lines
// split into fields (CCsvFile). No operation throws.
#pragma once

#include <string>
#include <vector>

#include "platform/com/objidl.h"
#include "platform/win/types.h"

class CArchiveBase;

// White space as Windows' iswspace sees it: TAB to CR, space, and the
// Unicode spaces (NEL, no-break space, the general-punctuation spaces,
// line and paragraph separators, ideographic space).
bool IsWideSpace(char16_t c);
void TrimLeft(std::u16string& text);
void TrimRight(std::u16string& text);
void Trim(std::u16string& text);
// Appends every non-empty piece between separators; returns the vector's size.
std::size_t SplitString(const std::u16string& text, char16_t separator, std::vector<std::u16string>& pieces);
// At the first "=": value becomes the text after it, key (when the "=" is not
// the first character) the text before it; nothing is trimmed or cleared.
// True when both are non-empty afterwards.
bool SplitKeyValue(const std::u16string& line, std::u16string& key, std::u16string& value);

class CTextFile {
public:
    // How ReadLine cuts lines. kTrimmed (the server library's rule): lines
    // end at LF and are trimmed at both ends. kEditor (the editor's rule):
    // nothing is trimmed, and a CR followed by more text before the next LF
    // also ends a line; ReadRecord trims the line before splitting it.
    enum class LineRule { kTrimmed, kEditor };

    CTextFile();
    explicit CTextFile(LPCWSTR path);
    explicit CTextFile(const std::u16string& path);
    virtual ~CTextFile();

    bool Load(LPCWSTR path);
    bool Load(const std::u16string& path) { return Load(path.c_str()); }
    bool Save(LPCWSTR path, bool truncate = true);
    bool Save(const std::u16string& path, bool truncate = true) { return Save(path.c_str(), truncate); }
    // At the stream's current position; loading reads the stream's whole
    // length, so a stream that is not at its start fails.
    bool LoadFromStream(IStream* stream);
    bool SaveToStream(IStream* stream);

    // The whole archive (from its position, its whole length): a UTF-16
    // text after a byte-order mark (FF FE little-endian, FE FF big-endian),
    // else ANSI; the text gets one LF appended. False on an archive failure,
    // with the text as it was.
    bool ReadFromArchive(CArchiveBase& archive);
    // With a mark: the mark and the UTF-16 units in the mark's byte order.
    // Without: the text in ANSI; a text with characters that ANSI cannot hold,
    // or whose first two bytes would read as a mark, is written as UTF-16
    // with a little-endian mark instead, so that nothing is lost.
    bool WriteToArchive(CArchiveBase& archive);

    void SetText(const std::u16string& text);
    std::u16string GetText() const { return m_text; }
    bool IsModified() const { return m_bModified; }
    void Rewind() { m_nReadPos = 0; }

    void SetUnicode(bool unicode) { m_wByteOrderMark = unicode ? 0xFEFF : 0; }
    bool IsUnicode() const { return m_wByteOrderMark != 0; }
    WORD GetByteOrderMark() const { return m_wByteOrderMark; }
    static bool HasByteOrderMark(const WORD* unit);

    void SetLineRule(LineRule rule) { m_lineRule = rule; }
    LineRule GetLineRule() const { return m_lineRule; }

    bool ReadLine(std::u16string& line);
    // Trims the line and the end of the text, then appends LF, line, LF.
    void WriteLine(const std::u16string& line);

protected:
    std::u16string m_text;
    std::size_t m_nReadPos = 0;
    bool m_bModified = false;
    WORD m_wByteOrderMark = 0;
    LineRule m_lineRule = LineRule::kTrimmed;
};

class CConfigFile : public CTextFile {
public:
    CConfigFile() = default;
    explicit CConfigFile(LPCWSTR path) : CTextFile(path) {}
    explicit CConfigFile(const std::u16string& path) : CTextFile(path) {}
    ~CConfigFile() override;

    // The first occurrence of the key anywhere in the text, then the first
    // "=" at or after it; the value runs to the next CR or LF, untrimmed.
    bool GetValue(const std::u16string& key, std::u16string& value) const;
    // GetValue read as a base-10 number (wcstol: 0 for text that is no
    // number, clamped to the 32-bit range); true when the key was found.
    bool GetLong(const std::u16string& key, LONG& number) const;
    // The next line split at its first "="; key and value are emptied
    // first. False at the end of the text.
    bool ReadEntry(std::u16string& key, std::u16string& value);
};

class CCsvFile : public CTextFile {
public:
    CCsvFile();
    explicit CCsvFile(LPCWSTR path);
    explicit CCsvFile(const std::u16string& path);
    ~CCsvFile() override;

    // The separators become `separators` followed by CR and LF.
    void SetSeparators(const std::u16string& separators);
    const std::u16string& GetSeparators() const { return m_separators; }
    // The next line's fields: runs of separators count as one, and
    // separators at either end make no empty field. False at the end.
    bool ReadRecord(std::vector<std::u16string>& fields);

private:
    std::u16string m_separators;
};
