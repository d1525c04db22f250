// The validation view of a document, in a frame of its own: one list of
// every error and warning of the product's validators, grouped by object in
// tree order. It observes every validator and fills the list again whenever
// one reports new results. A click on a row brings a tree frame of the
// document forward (or opens one) with the row's object selected and the
// control of its member focused.
//
// A row keeps its own copy of the member unit it shows: a validator replaces
// its results on every rerun, so nothing of them may outlive the rerun.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "platform/ui/listctrl.h"

class CTYXEditorDoc;
class CTYXValidateObj;
class CTYXValidateResultContainer;

// The data of one row: the holder the result concerns and its member unit.
class CTYXValidateViewHelperObj : public CObject {
    DECLARE_DYNAMIC(CTYXValidateViewHelperObj)
public:
    CTYXValidateViewHelperObj() = default;
    ~CTYXValidateViewHelperObj() override;

    // Not owned.
    virtual void SetHolder(CTYXHolder* holder) { holder_ = holder; }
    virtual CTYXHolder* GetHolder() const { return holder_; }
    // Keeps a copy of the unit (null clears it).
    virtual void SetUnit(const CTYXMemberUnit* unit);
    virtual CTYXMemberUnit* GetUnit() const { return unit_.get(); }

private:
    CTYXHolder* holder_ = nullptr;
    std::unique_ptr<CTYXMemberUnit> unit_;
};

class CTYXValidateView : public CListView {
    DECLARE_DYNCREATE(CTYXValidateView)
public:
    ~CTYXValidateView() override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

    // Observes the holder's validator and adds the rows of its results,
    // then does the same for each child holder, in order.
    virtual void FillFromHolders(CTYXHolder* holder);
    // One row per entry of the container (none for null).
    virtual void AddRows(CTYXHolder* holder, const std::u16string& name, const CTYXValidateResultContainer* container);
    // Stops observing the validators of the holder and of its children.
    virtual void DetachFromHolders(CTYXHolder* holder);
    // A row "Object" for the validator and each of its descendants.
    virtual void AddObjectRows(CTYXValidateObj* validator);
    // New results of a validator (code 5) fill the list again.
    virtual int OnValidateNotify(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code);

    // The data of a row; null outside the list.
    CTYXValidateViewHelperObj* GetRow(int row) const;
    int GetRowCount() const { return static_cast<int>(rows_.size()); }
    // Does what a click on the row does.
    void ShowRow(int row);

protected:
    CTYXValidateView();
    // The document may open a validation view again.
    void OnDestroy() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CTYXEditorDoc* GetEditorDocument() const;
    // Empties the list and fills it from the document's product.
    void Refill();
    void ClearRows();
    // Brings the first other view's frame of the document forward, or opens
    // a tree frame.
    void BringTreeFrameForward(CTYXEditorDoc* doc);

    std::vector<std::unique_ptr<CTYXValidateViewHelperObj>> rows_;
    CTYXObserverObj<CTYXValidateView, &CTYXValidateView::OnValidateNotify> observer_;
    bool attached_ = false;
    // Counts the fills, so that a click's row is shown only from the list
    // that was clicked.
    unsigned fillCount_ = 0;
};
