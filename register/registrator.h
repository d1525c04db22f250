// The plug-in registrar: reads a plug-in description (.ini file) and writes,
// or removes, the plug-in's entries under HKEY_CLASSES_ROOT.
//
// Every operation returns an HRESULT; a failure also leaves a message for the
// user (Problem()) and tells whether the description or the registry is at
// fault (ProblemKind()). Input is checked before anything is written, so a
// bad description never leaves half an entry behind.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/win/guid.h"

// The plug-in types of [Common] PlugInType.
inline constexpr int kHtmlPlugIn = 2;
inline constexpr int kComPlugIn = 3;
inline constexpr int kExecutablePlugIn = 4;
// [Common] PlugInDataType of a lamp plug-in.
inline constexpr int kLampPlugInData = 2;

// Limits of what the description may hold, in characters.
inline constexpr std::size_t kMaxManufacturerLength = 254;
inline constexpr std::size_t kMaxTimeStampLength = 9;
inline constexpr std::size_t kMaxClassIdLength = 99;
inline constexpr std::size_t kMaxSectionLength = 32767;  // the whole section as the profile call returns it
inline constexpr std::size_t kMaxEntryValueLength = 2083;  // one value, also once it is resolved

// Classes of the host application that the TreatAs keys name.
inline constexpr GUID kHtmlHostClass{0x0CE1B925, 0xA92E, 0x11D2, {0xA1, 0xDE, 0x00, 0x60, 0x08, 0x6E, 0x6D, 0x73}};
inline constexpr GUID kLampHtmlHostClass{0x1F1A44AF, 0xDAE9, 0x4393, {0x94, 0x4F, 0xB2, 0xCD, 0xA7, 0xB7, 0x7D, 0x2D}};
inline constexpr GUID kNotInstalledClass{0x6570915B, 0x9352, 0x11D3, {0xA2, 0x20, 0x00, 0x60, 0x08, 0x6E, 0x6D, 0x73}};

// One section of the description: a default value, numbered values and the
// protocol put before each of them.
struct PlugInEntry {
    std::u16string Default;
    std::map<LONG, std::u16string> Values;
    std::u16string Protocol;
};

enum class ProblemKind {
    None,
    Description,  // the .ini file: missing, unreadable, or an entry missing or malformed
    Registry,     // the registry store: unwritable, corrupt, or holding entries we cannot trust
};

// ---- Steps of reading the description (each one testable on its own) ----

// StrTrim with a blank: blanks at both ends removed.
std::u16string TrimBlanks(std::u16string_view text);
// A value's path and its arguments: a leading quoted path ends at the next
// quote, else the path ends at the first blank; the arguments are trimmed.
std::pair<std::u16string, std::u16string> SplitCommand(std::u16string_view value);
// A value as the registry gets it: URLs and empty values unchanged; a relative
// path joined to `folder`; quoted when it holds blanks and has arguments (or
// `quote` is set); "<protocol>://" put in front when there is a protocol.
// Fails (E_INVALIDARG, with `problem`) when the path or the result gets too long.
HRESULT ResolvePath(std::u16string_view folder, std::u16string_view value, std::u16string_view protocol, bool quote,
                    std::u16string& out, std::string* problem = nullptr);
HRESULT ResolveEntryPaths(PlugInEntry& entry, std::u16string_view folder, bool quote, std::string* problem = nullptr);
// The lines of [section] into `entry`: "N=value" for a non-zero N, "Default="
// and "Protocol=" (any case); other lines are ignored. A missing section
// leaves the entry as it was. Fails on a section over kMaxSectionLength, a
// value over kMaxEntryValueLength, or text that is not Windows-1252.
HRESULT ReadIniSection(std::u16string_view section, PlugInEntry& entry, std::u16string_view iniPath,
                       std::string* problem = nullptr);

// ERROR_SUCCESS when the .ini file can be read, else the reason.
DWORD CheckIniFile(std::u16string_view iniPath);
// [Common] Manufacturer, checked for its length and characters; an empty
// name is no failure (the caller tells the user).
HRESULT ReadManufacturer(std::u16string_view iniPath, std::u16string& name, std::string* problem = nullptr);
// [Common] CLSID, checked the same way.
HRESULT ReadClassIdString(std::u16string_view iniPath, std::u16string& classId, std::string* problem = nullptr);

// The ProgID of a plug-in: prefix and name, or the name alone when it already
// begins with the prefix.
std::u16string MakeProgId(std::u16string_view prefix, std::u16string_view name);
// ERROR_SUCCESS, or ERROR_INVALID_NAME for a ProgID that is empty, too long
// for a key name, or holds a backslash or a control character.
DWORD CheckProgId(std::u16string_view progId);

class CPlugInRegistratorBase {
public:
    CPlugInRegistratorBase();
    virtual ~CPlugInRegistratorBase();
    CPlugInRegistratorBase(const CPlugInRegistratorBase&) = delete;
    CPlugInRegistratorBase& operator=(const CPlugInRegistratorBase&) = delete;

    // Reads the whole description, so that an unregistration knows the data
    // type even of a refused description. S_OK, or the first problem found
    // (E_INVALIDARG for a refused entry); a refused value keeps its default.
    HRESULT ReadIniFile(std::u16string_view iniPath);
    HRESULT Reset();
    std::u16string GetProgIdPrefix() const;

    // S_OK when the entries are written.
    HRESULT RegisterHtmlPlugIn(std::u16string_view name);
    HRESULT RegisterComPlugIn(std::u16string_view name, std::u16string_view classId);
    HRESULT RegisterExecutablePlugIn(std::u16string_view name);
    // S_OK when the entries were replaced by the not-installed entry; S_FALSE
    // when the plug-in was not registered, or holds the not-installed entry
    // already (nothing changed).
    HRESULT UnregisterPlugIn(std::u16string_view name);

    HRESULT WriteDirectories(std::u16string_view progId);
    HRESULT WriteTimeStamp(std::u16string_view progId);
    HRESULT WriteNotInstalledEntry(std::u16string_view name);

    const std::u16string& Name() const { return name_; }
    DWORD TimeStamp() const { return timeStamp_; }
    int PlugInType() const { return plugInType_; }
    int PlugInDataType() const { return plugInDataType_; }
    const PlugInEntry& Html() const { return html_; }
    const PlugInEntry& Executable() const { return executable_; }
    const PlugInEntry& Lvk() const { return lvk_; }
    const PlugInEntry& Pictures() const { return pictures_; }
    const PlugInEntry& Macros() const { return macros_; }
    const PlugInEntry& DbName() const { return dbName_; }
    const PlugInEntry& Xsl() const { return xsl_; }

    // The class written by the last operation that wrote one.
    const GUID& ClassId() const { return classId_; }
    // The value of InprocServer32: this program's own file unless set.
    void SetProgramPath(std::u16string path) { programPath_ = std::move(path); }

    const std::string& Problem() const { return problem_; }
    ProblemKind Kind() const { return kind_; }

private:
    // An open registry key, closed when it goes.
    class OpenKey {
    public:
        OpenKey() = default;
        ~OpenKey();
        OpenKey(const OpenKey&) = delete;
        OpenKey& operator=(const OpenKey&) = delete;
        HKEY get() const { return key_; }
        HKEY* put();

    private:
        HKEY key_ = nullptr;
    };

    HRESULT Fail(HRESULT hr, ProblemKind kind, std::string message);
    HRESULT RegistryFailure(LONG error, std::string_view what, std::u16string_view key);
    HRESULT CheckedProgId(std::u16string_view name, std::u16string& progId);

    HRESULT CreateKey(HKEY parent, std::u16string_view parentName, std::u16string_view subKey, OpenKey& key,
                      bool* created = nullptr);
    HRESULT SetString(HKEY key, std::u16string_view keyName, const char16_t* valueName, std::u16string_view text);
    HRESULT SetDword(std::u16string_view subKey, const char16_t* valueName, DWORD value);
    HRESULT WriteEditFlags(HKEY key, std::u16string_view keyName);
    HRESULT CreateProgIdAndClass(std::u16string_view progId);
    HRESULT WriteEntryKey(std::u16string_view keyName, const PlugInEntry& entry);
    HRESULT WriteEntryValues(HKEY key, std::u16string_view keyName, const PlugInEntry& entry);
    HRESULT WriteInstalledPlugInType(std::u16string_view progId, int type);
    HRESULT WriteTreatAs(std::u16string_view target);
    HRESULT WriteTreatAsGuid(const GUID& target);
    HRESULT DeletePlugInKeys(std::u16string_view progId);
    HRESULT RequireEntry(const PlugInEntry& entry, const char* section, std::u16string_view name);

    std::u16string name_;
    DWORD timeStamp_ = 0;
    int plugInType_ = 0;
    int plugInDataType_ = 1;
    PlugInEntry html_, executable_, lvk_, pictures_, macros_, dbName_, xsl_;

    GUID classId_{};
    std::u16string programPath_;
    std::string problem_;
    ProblemKind kind_ = ProblemKind::None;
};

// The program: reads the .ini file beside the running program and registers
// the plug-in, or unregisters it with "-u" or "/u". `arguments` are the
// command line without the program's name. Exit codes: 0 done (also when
// there was nothing to unregister), 1 the description cannot be used,
// 2 bad arguments, 3 the registry failed.
int WinMain(const std::vector<std::string>& arguments);
