// Validators: one per luminaire object, in a tree that mirrors the holder
// tree and is owned by the document. A validator hears its holder's changes
// first, reruns the checks the change hint names, keeps the results by check
// id and passes level changes up to its parent (the document at the root).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "platform/com/unknwn.h"
#include "platform/ui/object.h"
#include "platform/win/types.h"

// Validation levels.
inline constexpr LONG kLevelValid = 0;
inline constexpr LONG kLevelWarning = 1;
inline constexpr LONG kLevelError = 2;

// One finding: level, message (a string-table number, 0 for none) and a free
// text.
class CTYXValidateResult {
public:
    CTYXValidateResult() = default;
    CTYXValidateResult(LONG level, LONG messageId) : level_(level), messageId_(messageId) {}
    virtual ~CTYXValidateResult() = default;
    virtual void SetLevel(LONG level) { level_ = level; }
    virtual void SetMessageId(LONG id) { messageId_ = id; }
    virtual void SetText(const std::u16string& text) { text_ = text; }
    virtual LONG GetLevel() const { return level_; }
    // The message's string when it has one, else the free text.
    virtual void GetText(std::u16string& text) const;
    virtual LONG GetMessageId() const { return messageId_; }

private:
    LONG level_ = 0;
    LONG messageId_ = 0;
    std::u16string text_;
};

// The results of one check: units and results in parallel, all units of one
// mask.
class CTYXValidateResultContainer : public CObject {
    DECLARE_DYNCREATE(CTYXValidateResultContainer)
public:
    CTYXValidateResultContainer() = default;
    ~CTYXValidateResultContainer() override;
    virtual int GetReserved() const { return 0; }
    // E_INVALIDARG for a null unit or result, or a unit whose mask differs
    // from the first unit's; takes both on success.
    virtual HRESULT Add(std::unique_ptr<CTYXMemberUnit> unit, std::unique_ptr<CTYXValidateResult> result);
    virtual int GetCount() const;
    // 1 when the index lies inside, else 0 (the other arguments are not read).
    virtual int HasEntry(int index, int reserved1 = 0, int reserved2 = 0) const;
    virtual CTYXMemberUnit* GetUnitAt(int index) const;
    virtual CTYXValidateResult* GetResultAt(int index) const;
    // The first unit's mask, 0 when empty.
    virtual MemberBit GetMask() const;
    virtual int GetWarningCount() const { return warnings_; }
    virtual int GetErrorCount() const { return errors_; }
    // 2 with errors, else 1 with warnings, else 0.
    virtual LONG GetSeverity() const;

private:
    std::vector<std::unique_ptr<CTYXMemberUnit>> units_;
    std::vector<std::unique_ptr<CTYXValidateResult>> results_;
    int warnings_ = 0;
    int errors_ = 0;
};

// The validator base. The kinds (validate_kinds.h) hold their object and
// their children.
class CTYXValidateObj : public CObject {
    DECLARE_DYNAMIC(CTYXValidateObj)
public:
    CTYXValidateObj();
    ~CTYXValidateObj() override;
    CTYXValidateObj(const CTYXValidateObj&) = delete;
    CTYXValidateObj& operator=(const CTYXValidateObj&) = delete;

    // Container kinds rerun their children check; base and leaves: nothing.
    virtual void OnChildLevelChanged(int* reserved);
    virtual void SetParent(CTYXValidateParent* parent) { parent_ = parent; }
    // E_INVALIDARG for a null pointer; sets both to 0 unless `keep`.
    virtual HRESULT GetCounts(int* errors, int* warnings, BOOL keep);
    // Null when valid; else a new result of level 2 with errors, else 1.
    virtual std::unique_ptr<CTYXValidateResult> BuildSummaryResult() const;
    virtual LONG GetLevel() const { return level_; }
    virtual BOOL IsValid() const;
    virtual BOOL HasErrors() const;
    // Own warnings, or a child's.
    virtual BOOL HasWarnings() const;
    virtual HRESULT AttachObject(IUnknown* object);
    virtual HRESULT GetObject(IUnknown** object) const;
    virtual BOOL IsSameObject(IUnknown* object) const;
    // "DataItem(0)", "EmergencyLightEmittingObj(1)", "Product", ...; base: empty.
    virtual void GetValidateName(std::u16string& name) const;
    // Called by a holder right after a child object was added to or removed
    // from its object: makes and returns the child's validator on an add,
    // drops it on a remove (null).
    virtual CTYXValidateObj* OnChildAddedRemoved(IUnknown* child);
    virtual HRESULT Init(IUnknown* object);
    // OwnCheck, ChildrenCheck, RecomputeLevel (no notification); the answer
    // is RecomputeLevel's.
    virtual int RunAllChecks();
    virtual int OwnCheck();
    virtual int ChildrenCheck();
    virtual int GetChildCount() const;
    virtual CTYXValidateObj* GetChildAt(int index) const;
    // 1 when added to its own list.
    virtual int AttachObserver(CTYXObserver* observer);
    virtual int DetachObserver(CTYXObserver* observer);
    // Its observer on its holder (attached first by the holder's Init).
    virtual CTYXObserver* GetObserver() { return &holderObserver_; }
    virtual int OnObjectChanged(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code);
    virtual void NotifyObservers(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code);
    // A unit of mask 1 with the worst child level and message 144, when a
    // child is not valid.
    virtual void AddChildInvalidResult(CTYXValidateResultContainer* container) const;
    // Adds the counts of `validator` and all its descendants.
    virtual HRESULT CountResults(int* errors, int* warnings, const CTYXValidateObj* validator) const;
    virtual LONG WorstChildLevel() const;
    // 1 when the level changed.
    virtual int RecomputeLevel();
    // Stores a check's new results (deleting the old); 1 when results
    // existed before or exist now.
    virtual int SetResults(std::unique_ptr<CTYXValidateResultContainer> container, LONG checkId);

    // The containers by check id (read by the validation view).
    const std::map<LONG, std::unique_ptr<CTYXValidateResultContainer>>& Results() const { return results_; }
    CTYXValidateParent* GetParent() const { return parent_; }
    // The link the children of this validator report to.
    CTYXValidateParent* GetParentLink() { return &parentLink_; }

protected:
    CTYXObservable& Observers() { return observers_; }
    // The first steps of every destructor: the observers learn that the
    // subject goes, the containers go. The kinds call it before they drop
    // their children and their object.
    void ReleaseResults();

private:
    void OnChildLevelChangedThunk(int* reserved) { OnChildLevelChanged(reserved); }

    std::map<LONG, std::unique_ptr<CTYXValidateResultContainer>> results_;
    CTYXObservable observers_;
    CTYXObserverObj<CTYXValidateObj, &CTYXValidateObj::OnObjectChanged> holderObserver_;
    CTYXValidateParentObj<CTYXValidateObj, &CTYXValidateObj::OnChildLevelChangedThunk> parentLink_;
    CTYXValidateParent* parent_ = nullptr;
    LONG level_ = kLevelValid;
};
