#include "Tools/TYXEditor/shell/validate_view.h"

#include "Tools/TYXEditor/shell/editor_doc.h"
#include "platform/ui/resources.h"

IMPLEMENT_DYNCREATE(CTYXValidateView, CListView)

namespace {
constexpr UINT kColumnObject = 220;  // "Object"
}

CTYXValidateView::CTYXValidateView() = default;

CTYXValidateView::~CTYXValidateView() = default;

void CTYXValidateView::OnInitialUpdate()
{
    CListView::OnInitialUpdate();
    CListCtrl& list = GetListCtrl();
    if (list.GetHeaderCtrl() && list.GetHeaderCtrl()->GetItemCount() > 0) return;
    ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_GRIDLINES);
    std::u16string heading;
    ui::LoadStringResource(kColumnObject, &heading);
    list.InsertColumn(0, heading.c_str(), LVCFMT_RIGHT, 100);
}

void CTYXValidateView::OnDestroy()
{
    if (auto* doc = DYNAMIC_DOWNCAST(CTYXEditorDoc, GetDocument())) doc->SetValidateViewShown(FALSE);
    CListView::OnDestroy();
}
