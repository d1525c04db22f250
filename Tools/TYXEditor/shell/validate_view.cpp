#include "Tools/TYXEditor/shell/validate_view.h"

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/validate.h"
#include "Tools/TYXEditor/shell/editor_doc.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "platform/ui/frame.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"

IMPLEMENT_DYNAMIC(CTYXValidateViewHelperObj, CObject)

CTYXValidateViewHelperObj::~CTYXValidateViewHelperObj() = default;

void CTYXValidateViewHelperObj::SetUnit(const CTYXMemberUnit* unit)
{
    unit_ = unit ? unit->Clone(unit) : nullptr;
}

IMPLEMENT_DYNCREATE(CTYXValidateView, CListView)

namespace {
constexpr UINT kColumnObject = 220;       // "Object"
constexpr UINT kColumnResult = 221;       // "Result"
constexpr UINT kColumnDescription = 222;  // "Description"
constexpr UINT kTextError = 145;          // "Error"
constexpr UINT kTextWarning = 146;        // "Warning"
// Shows a clicked row once the click is done: (fill count, row).
constexpr UINT kShowRowMessage = WM_USER + 1;

std::u16string Text(UINT id)
{
    std::u16string text;
    ui::LoadStringResource(id, &text);
    return text;
}

// Whether the holder is the root or one of its descendants.
bool IsInTree(const CTYXHolder* root, const CTYXHolder* holder)
{
    if (!root || !holder) return false;
    if (root == holder) return true;
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (IsInTree(root->GetChild(i), holder)) return true;
    return false;
}
}  // namespace

CTYXValidateView::CTYXValidateView() : observer_(this) {}

CTYXValidateView::~CTYXValidateView()
{
    // The window's end detached the observer already; a view destroyed
    // without its window still leaves no validator pointing at it.
    if (attached_)
        if (CTYXEditorDoc* doc = GetEditorDocument()) DetachFromHolders(doc->GetHolderProduct());
    observer_.SetOwner(nullptr);
    rows_.clear();
}

CTYXEditorDoc* CTYXValidateView::GetEditorDocument() const
{
    return DYNAMIC_DOWNCAST(CTYXEditorDoc, GetDocument());
}

void CTYXValidateView::OnInitialUpdate()
{
    CListView::OnInitialUpdate();
    CListCtrl& list = GetListCtrl();
    if (!list.GetHeaderCtrl() || list.GetHeaderCtrl()->GetItemCount() == 0) {
        ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
        list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_GRIDLINES);
        list.InsertColumn(0, Text(kColumnObject).c_str(), LVCFMT_RIGHT, 100);
        list.InsertColumn(1, Text(kColumnResult).c_str(), LVCFMT_RIGHT, 100);
        list.InsertColumn(2, Text(kColumnDescription).c_str(), LVCFMT_LEFT, 550);
    }
    Refill();
}

void CTYXValidateView::FillFromHolders(CTYXHolder* holder)
{
    if (!holder) return;
    if (CTYXValidateObj* validator = holder->GetValidator()) {
        validator->AttachObserver(&observer_);
        attached_ = true;
        std::u16string name;
        validator->GetValidateName(name);
        for (const auto& [check, container] : validator->Results()) AddRows(holder, name, container.get());
    }
    for (int i = 0; i < holder->GetChildCount(); ++i) FillFromHolders(holder->GetChild(i));
}

void CTYXValidateView::AddRows(CTYXHolder* holder, const std::u16string& name,
                               const CTYXValidateResultContainer* container)
{
    if (!container) return;
    CListCtrl& list = GetListCtrl();
    for (int i = 0; i < container->GetCount(); ++i) {
        auto row = std::make_unique<CTYXValidateViewHelperObj>();
        row->SetHolder(holder);
        row->SetUnit(container->GetUnitAt(i));
        const CTYXValidateResult* result = container->GetResultAt(i);
        const int item = list.InsertItem(LVIF_TEXT | LVIF_PARAM, list.GetItemCount(), name.c_str(), 0, 0, 0,
                                         reinterpret_cast<LPARAM>(row.get()));
        if (item < 0) continue;
        const bool error = result && result->GetLevel() == kLevelError;
        list.SetItemText(item, 1, Text(error ? kTextError : kTextWarning).c_str());
        std::u16string description;
        if (row->GetUnit()) row->GetUnit()->GetDescription(description);
        std::u16string text;
        if (result) result->GetText(text);
        // The member's name, a blank, the finding; a unit without a name of
        // its own shows the finding alone.
        if (!description.empty() && !text.empty()) description += u' ';
        description += text;
        list.SetItemText(item, 2, description.c_str());
        rows_.push_back(std::move(row));
    }
}

void CTYXValidateView::DetachFromHolders(CTYXHolder* holder)
{
    if (!holder) return;
    if (CTYXValidateObj* validator = holder->GetValidator()) validator->DetachObserver(&observer_);
    for (int i = 0; i < holder->GetChildCount(); ++i) DetachFromHolders(holder->GetChild(i));
}

void CTYXValidateView::AddObjectRows(CTYXValidateObj* validator)
{
    if (!validator) return;
    CListCtrl& list = GetListCtrl();
    list.InsertItem(list.GetItemCount(), Text(kColumnObject).c_str());
    for (int i = 0; i < validator->GetChildCount(); ++i) AddObjectRows(validator->GetChildAt(i));
}

int CTYXValidateView::OnValidateNotify(CTYXHolder*, CTYXMemberUnit*, ObserverCode code)
{
    // A level change comes with new results; refilling on it as well costs
    // little and keeps the list right should a validator report only that.
    if (code == kCodeResultsChanged || code == kCodeLevelChanged) Refill();
    return 0;
}

void CTYXValidateView::ClearRows()
{
    ++fillCount_;
    if (GetSafeHwnd()) GetListCtrl().DeleteAllItems();
    rows_.clear();
}

void CTYXValidateView::Refill()
{
    ClearRows();
    CTYXEditorDoc* doc = GetEditorDocument();
    if (doc && GetSafeHwnd()) FillFromHolders(doc->GetHolderProduct());
}

CTYXValidateViewHelperObj* CTYXValidateView::GetRow(int row) const
{
    return row >= 0 && row < GetRowCount() ? rows_[static_cast<std::size_t>(row)].get() : nullptr;
}

void CTYXValidateView::BringTreeFrameForward(CTYXEditorDoc* doc)
{
    for (CView* view : doc->Views()) {
        if (view == this) continue;
        if (auto* frame = dynamic_cast<CMDIChildWnd*>(view->GetParentFrame())) {
            frame->MDIActivate();
            return;
        }
    }
    doc->OpenTreeFrame();
}

void CTYXValidateView::ShowRow(int row)
{
    CTYXEditorDoc* doc = GetEditorDocument();
    CTYXValidateViewHelperObj* data = GetRow(row);
    if (!doc || !data) return;
    CTYXHolder* holder = data->GetHolder();
    // A row of an object that left the product since the last fill shows
    // nothing; the list is brought up to date instead.
    if (!IsInTree(doc->GetHolderProduct(), holder) || !data->GetUnit()) {
        Refill();
        return;
    }
    doc->OnObservedChange(holder, data->GetUnit(), kCodeMemberChanged);
    BringTreeFrameForward(doc);
    doc->UpdateAllViews(this, kHintShowLastChange, holder);
}

void CTYXValidateView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject)
{
    if (hint == kHintRefillValidation) {
        Refill();
        return;
    }
    if (hint == kHintShowLastChange && sender != this) {
        // An undo or redo while this frame is the active one: the tree shows
        // the changed object.
        CFrameWnd* frame = GetParentFrame();
        auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
        CTYXEditorDoc* doc = GetEditorDocument();
        if (doc && frame && main && main->MDIGetActive() == frame) {
            BringTreeFrameForward(doc);
            doc->UpdateAllViews(this, kHintShowLastChange, nullptr);
        }
        return;
    }
    CListView::OnUpdate(sender, hint, hintObject);
}

LRESULT CTYXValidateView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kShowRowMessage) {
        // A row of a list filled since the click is not the row clicked.
        if (wParam == static_cast<WPARAM>(fillCount_)) ShowRow(static_cast<int>(lParam));
        return 0;
    }
    if (message != WM_LBUTTONDOWN) return CListView::WindowProc(message, wParam, lParam);
    // The list's own handling first (it selects the row, and the click
    // makes this frame the active one); the row is shown once the click is
    // done, so that the tree frame it brings forward stays in front and its
    // control keeps the focus.
    const LRESULT result = CListView::WindowProc(message, wParam, lParam);
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    UINT flags = 0;
    const int row = GetListCtrl().HitTest(point, &flags);
    if (row >= 0 && (flags & LVHT_ONITEM) != 0)
        PostMessage(kShowRowMessage, static_cast<WPARAM>(fillCount_), static_cast<LPARAM>(row));
    return result;
}

void CTYXValidateView::OnDestroy()
{
    if (CTYXEditorDoc* doc = GetEditorDocument()) {
        ClearRows();
        DetachFromHolders(doc->GetHolderProduct());
        attached_ = false;
        doc->SetValidateViewShown(FALSE);
    }
    CListView::OnDestroy();
}
