/*
 * Base of every editor command: Serialize writes the name and then the creation tick, and
 * IsOlderThan compares tick differences. IsCommandKind accepts the class's name or CCommand, while
 * IsSameValue and CanMerge answer E_FAIL, so a plain command never matches or merges.
 */
#include "Tools/TYXEditor/shell/command.h"

#include "storage/archive.h"

IMPLEMENT_DYNAMIC(CCommand, CObject)

CCommand::CCommand() : tick_(GetTickCount()) {}

CCommand::~CCommand() = default;

void CCommand::Serialize(CArchiveBase& archive)
{
    if (archive.IsStoring()) {
        archive.WriteString(name_);
        const DWORD tick = tick_;
        archive.Write(tick);
    } else if (archive.IsLoading()) {
        archive.ReadString(name_);
        archive.Read(tick_);
    }
}

BOOL CCommand::IsOlderThan(const CCommand* other, const LONG* window) const
{
    if (!other || !window) return FALSE;
    // With a window of 500, ticks 1000 and 1700 differ by 700, which gives TRUE.
    return TickDifference(*other) > *window ? TRUE : FALSE;
}

BOOL CCommand::IsCommandKind(const std::u16string& name) const
{
    return name == GetCommandClassName() || name == u"CCommand" ? TRUE : FALSE;
}

HRESULT CCommand::IsSameValue(const CCommand*) const { return E_FAIL; }

HRESULT CCommand::CanMerge(const CCommand*) const { return E_FAIL; }
