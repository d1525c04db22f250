/*
 * Implements the validation results and the validator base. A CTYXValidateResult gives a level and
 * a text, and a CTYXValidateResultContainer gathers the unit/result pairs of one check, all of one
 * mask, counting warnings and errors as they arrive. CTYXValidateObj keeps one container per check
 * id, takes its level from the worst container severity and sums counts over its child validators
 * recursively. RunAllChecks runs OwnCheck, then ChildrenCheck, then RecomputeLevel, so the level
 * reflects both checks. The base's object, child and check methods give empty or do-nothing
 * answers.
 */
#include "Tools/TYXEditor/binding/validate.h"

#include <algorithm>
#include <utility>

#include "Tools/TYXEditor/binding/validate_kinds.h"
#include "platform/ui/resources.h"
#include "platform/win/errors.h"

// ---------------------------------------------------------------------------
// CTYXValidateResult

void CTYXValidateResult::GetText(std::u16string& text) const
{
    // The string-table entry wins; with message id 0, or when loading fails, the free text is used
    // instead.
    if (messageId_ != 0 && ui::LoadStringResource(static_cast<UINT>(messageId_), &text)) return;
    text = text_;
}

// ---------------------------------------------------------------------------
// CTYXValidateResultContainer

IMPLEMENT_DYNCREATE(CTYXValidateResultContainer, CObject)

CTYXValidateResultContainer::~CTYXValidateResultContainer() = default;

HRESULT CTYXValidateResultContainer::Add(std::unique_ptr<CTYXMemberUnit> unit,
                                         std::unique_ptr<CTYXValidateResult> result)
{
    if (!unit || !result) return E_INVALIDARG;
    // Every unit must share the first unit's mask: after a first unit of 0x2000, a unit of 0x4000
    // is refused, and neither it nor its result is kept.
    if (!units_.empty() && unit->GetMask() != units_.front()->GetMask()) return E_INVALIDARG;
    // Both vectors reserve before anything changes, so the push_backs below cannot throw and the
    // counters, units and results stay in step. On bad_alloc the counts are untouched and the
    // passed unit and result are destroyed with the parameters.
    try {
        units_.reserve(units_.size() + 1);
        results_.reserve(results_.size() + 1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Any level other than kLevelWarning is counted as an error.
    if (result->GetLevel() == kLevelWarning)
        ++warnings_;
    else
        ++errors_;
    units_.push_back(std::move(unit));
    results_.push_back(std::move(result));
    return S_OK;
}

int CTYXValidateResultContainer::GetCount() const
{
    return static_cast<int>(units_.size());
}

int CTYXValidateResultContainer::HasEntry(int index, int, int) const
{
    return index >= 0 && index < GetCount() ? 1 : 0;
}

CTYXMemberUnit* CTYXValidateResultContainer::GetUnitAt(int index) const
{
    return HasEntry(index) ? units_[static_cast<std::size_t>(index)].get() : nullptr;
}

CTYXValidateResult* CTYXValidateResultContainer::GetResultAt(int index) const
{
    return HasEntry(index) ? results_[static_cast<std::size_t>(index)].get() : nullptr;
}

MemberBit CTYXValidateResultContainer::GetMask() const
{
    return units_.empty() ? 0 : units_.front()->GetMask();
}

// Errors outrank warnings: one error and five warnings still give kLevelError.
LONG CTYXValidateResultContainer::GetSeverity() const
{
    if (errors_ > 0) return kLevelError;
    if (warnings_ > 0) return kLevelWarning;
    return kLevelValid;
}

// ---------------------------------------------------------------------------
// CTYXValidateObj

IMPLEMENT_DYNAMIC(CTYXValidateObj, CObject)

CTYXValidateObj::CTYXValidateObj() : holderObserver_(this), parentLink_(this) {}

CTYXValidateObj::~CTYXValidateObj()
{
    ReleaseResults();
}

// The observers are told that the subject goes before the containers are destroyed.
void CTYXValidateObj::ReleaseResults()
{
    observers_.ResetSubjects();
    results_.clear();
}

void CTYXValidateObj::OnChildLevelChanged(int*) {}

// Nothing is counted here: with `keep` the values stay as they are, otherwise both become 0.
// CountResults does the summing.
HRESULT CTYXValidateObj::GetCounts(int* errors, int* warnings, BOOL keep)
{
    if (!errors || !warnings) return E_INVALIDARG;
    if (!keep) {
        *errors = 0;
        *warnings = 0;
    }
    return S_OK;
}

std::unique_ptr<CTYXValidateResult> CTYXValidateObj::BuildSummaryResult() const
{
    if (IsValid()) return nullptr;
    return std::make_unique<CTYXValidateResult>(HasErrors() ? kLevelError : kLevelWarning, 0);
}

BOOL CTYXValidateObj::IsValid() const
{
    return results_.empty() ? TRUE : FALSE;
}

// Only this validator's own containers are asked, whereas HasWarnings also asks every child
// recursively.
BOOL CTYXValidateObj::HasErrors() const
{
    for (const auto& [id, container] : results_)
        if (container->GetErrorCount() > 0) return TRUE;
    return FALSE;
}

BOOL CTYXValidateObj::HasWarnings() const
{
    for (const auto& [id, container] : results_)
        if (container->GetWarningCount() > 0) return TRUE;
    for (int i = 0, n = GetChildCount(); i < n; ++i) {
        const CTYXValidateObj* child = GetChildAt(i);
        if (child && child->HasWarnings()) return TRUE;
    }
    return FALSE;
}

HRESULT CTYXValidateObj::AttachObject(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CTYXValidateObj::GetObject(IUnknown**) const
{
    return E_NOTIMPL;
}

BOOL CTYXValidateObj::IsSameObject(IUnknown*) const
{
    return FALSE;
}

void CTYXValidateObj::GetValidateName(std::u16string& name) const
{
    name.clear();
}

CTYXValidateObj* CTYXValidateObj::OnChildAddedRemoved(IUnknown*)
{
    return nullptr;
}

HRESULT CTYXValidateObj::Init(IUnknown* object)
{
    // The checks run only on exactly S_OK; the base's E_NOTIMPL skips them. Level changes made
    // here are not announced.
    const HRESULT hr = AttachObject(object);
    if (hr == S_OK) RunAllChecks();
    return hr;
}

int CTYXValidateObj::RunAllChecks()
{
    OwnCheck();
    ChildrenCheck();
    return RecomputeLevel();
}

int CTYXValidateObj::OwnCheck()
{
    return 1;
}

int CTYXValidateObj::ChildrenCheck()
{
    return 0;
}

int CTYXValidateObj::GetChildCount() const
{
    return 0;
}

CTYXValidateObj* CTYXValidateObj::GetChildAt(int) const
{
    return nullptr;
}

int CTYXValidateObj::AttachObserver(CTYXObserver* observer)
{
    return observers_.AddObserver(observer);
}

int CTYXValidateObj::DetachObserver(CTYXObserver* observer)
{
    return observers_.RemoveObserver(observer);
}

int CTYXValidateObj::OnObjectChanged(CTYXHolder*, CTYXMemberUnit*, ObserverCode)
{
    return 0;
}

void CTYXValidateObj::NotifyObservers(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
{
    observers_.NotifyObservers(sender, hint, code);
}

void CTYXValidateObj::AddChildInvalidResult(CTYXValidateResultContainer* container) const
{
    if (!container) return;
    const LONG level = WorstChildLevel();
    // Only a warning or error child adds a result. Add's refusal is ignored, e.g. when the
    // container already holds units of another mask.
    if (level != kLevelWarning && level != kLevelError) return;
    auto unit = std::make_unique<CTYXMemberUnit>();
    unit->SetMask(kMemberChildList);
    (void)container->Add(std::move(unit), std::make_unique<CTYXValidateResult>(level, kMsgChildNotValid));
}

// Adds to the caller's values without resetting them, so the caller starts from 0. Descent is
// depth-first through GetChildAt.
HRESULT CTYXValidateObj::CountResults(int* errors, int* warnings, const CTYXValidateObj* validator) const
{
    if (!validator || !errors || !warnings) return E_INVALIDARG;
    for (const auto& [id, container] : validator->results_) {
        *errors += container->GetErrorCount();
        *warnings += container->GetWarningCount();
    }
    for (int i = 0, n = validator->GetChildCount(); i < n; ++i)
        if (const CTYXValidateObj* child = validator->GetChildAt(i)) (void)CountResults(errors, warnings, child);
    return S_OK;
}

LONG CTYXValidateObj::WorstChildLevel() const
{
    LONG worst = kLevelValid;
    // The loop stops once an error is found, since nothing is worse: for child levels 1, 2, 0 it
    // stops after the second child and gives 2.
    for (int i = 0, n = GetChildCount(); i < n && worst < kLevelError; ++i)
        if (const CTYXValidateObj* child = GetChildAt(i)) worst = std::max(worst, child->GetLevel());
    return worst;
}

int CTYXValidateObj::RecomputeLevel()
{
    // Only this validator's own containers count; a child's level reaches it only through a
    // check's results, such as the one AddChildInvalidResult adds.
    LONG level = kLevelValid;
    for (const auto& [id, container] : results_) {
        level = std::max(level, container->GetSeverity());
        if (level >= kLevelError) break;
    }
    if (level == level_) return 0;
    level_ = level;
    return 1;
}

int CTYXValidateObj::SetResults(std::unique_ptr<CTYXValidateResultContainer> container, LONG checkId)
{
    // Erasing first lets a null or empty container simply clear the check. For example, no old
    // results plus an empty new container gives 0. The level is not recomputed here.
    const bool existed = results_.erase(checkId) > 0;
    if (container && container->GetCount() > 0) {
        try {
            results_[checkId] = std::move(container);
        } catch (const std::bad_alloc&) {
            // The check's results are lost, never half-kept.
            return existed ? 1 : 0;
        }
        return 1;
    }
    return existed ? 1 : 0;
}
