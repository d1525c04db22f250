#include "Tools/TYXEditor/shell/editor_view.h"

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "Tools/TYXEditor/shell/view_holder.h"

IMPLEMENT_DYNCREATE(CTYXEditorView, CFormView)

BEGIN_MESSAGE_MAP(CTYXEditorView, CFormView)
    ON_COMMAND(ID_EDIT_COPY, &CTYXEditorView::OnEditCopy)
    ON_COMMAND(ID_EDIT_CUT, &CTYXEditorView::OnEditCut)
    ON_COMMAND(ID_EDIT_PASTE, &CTYXEditorView::OnEditPaste)
    ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, &CTYXEditorView::OnUpdateEditCopyCut)
    ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, &CTYXEditorView::OnUpdateEditCopyCut)
    ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, &CTYXEditorView::OnUpdateEditPaste)
END_MESSAGE_MAP()

namespace {
// The sheet stands below the path label, at these pixels of the view.
constexpr int kSheetLeft = 0;
constexpr int kSheetTop = 30;
}  // namespace

CTYXEditorView::CTYXEditorView() : CFormView(IDD_TYXEDITOR_FORM), placeholder_(IDD_PROPPAGE_PLACEHOLDER) {}

CTYXEditorView::~CTYXEditorView() { RemoveAllPages(); }

void CTYXEditorView::OnInitialUpdate()
{
    CFormView::OnInitialUpdate();
    if (sheet_.GetSafeHwnd()) return;
    if (CDocument* doc = GetDocument()) SetDlgItemText(IDC_PATH, doc->GetPathName().c_str());
    sheet_.AddPage(&placeholder_);
    if (!sheet_.Create(this, WS_CHILD | WS_VISIBLE, 0)) return;
    RECT rect{};
    sheet_.GetWindowRect(&rect);
    sheet_.MoveWindow(kSheetLeft, kSheetTop, rect.right - rect.left, rect.bottom - rect.top);
}

void CTYXEditorView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject)
{
    if (hint == kHintSaved) {
        SetDlgItemText(IDC_PATH, u"");
        return;
    }
    CFormView::OnUpdate(sender, hint, hintObject);
}

void CTYXEditorView::RemoveAllPages()
{
    // A page is deleted from the event loop: its own handler may be the one
    // that led here.
    // The page that is shown goes last: the sheet shows another page when its
    // active one goes, and each would be made only to go too.
    const int active = sheet_.GetActiveIndex();
    for (int i = sheet_.GetPageCount() - 1; i >= 0; --i)
        if (i != active) sheet_.RemovePage(i);
    while (sheet_.GetPageCount() > 0) sheet_.RemovePage(0);
    for (auto& page : pages_) ui::DeleteLater(std::move(page));
    pages_.clear();
}

int CTYXEditorView::ShowHolder(CTYXViewHolder* viewHolder)
{
    if (!viewHolder) return 0;
    if (current_ && sheet_.GetSafeHwnd()) {
        current_->SetActivePageIndex(sheet_.GetActiveIndex());
        // The page that is shown goes as if hidden: it keeps in its entry
        // what it shows (a language, a selection).
        CPropertyPage* shown = sheet_.GetActivePage();
        if (shown && shown->GetSafeHwnd()) shown->SendMessage(WM_SHOWWINDOW, FALSE, 0);
    }
    current_ = viewHolder;
    sheet_.ShowWindow(SW_HIDE);
    RemoveAllPages();
    for (const CRuntimeClass* const* rtc = viewHolder->GetPageClasses(); rtc && *rtc; ++rtc) {
        std::unique_ptr<CTYXPropertyPage> page = ui::CreateObjectAs<CTYXPropertyPage>(*rtc);
        if (!page) continue;
        page->SetViewHolder(viewHolder);
        sheet_.AddPage(page.get());
        pages_.push_back(std::move(page));
    }
    const int remembered = viewHolder->GetActivePageIndex();
    sheet_.SetActivePage(remembered >= 0 && remembered < sheet_.GetPageCount() ? remembered : 0);
    sheet_.ShowWindow(SW_SHOW);
    return 0;
}

void CTYXEditorView::ReleasePages()
{
    current_ = nullptr;
    RemoveAllPages();
}

int CTYXEditorView::SetActivePage(int index)
{
    sheet_.SetActivePage(index);
    return 0;
}

CTYXPropertyPage* CTYXEditorView::GetPage(int index) const
{
    return DYNAMIC_DOWNCAST(CTYXPropertyPage, sheet_.GetPage(index));
}

void CTYXEditorView::OnDestroy()
{
    if (tree_) {
        tree_->SetEditorView(nullptr);
        tree_ = nullptr;
    }
    current_ = nullptr;
    RemoveAllPages();
    CFormView::OnDestroy();
}

void CTYXEditorView::OnEditCopy() { CTYXPropertyPage::CopyInFocusedEdit(); }

void CTYXEditorView::OnEditCut() { CTYXPropertyPage::CutInFocusedEdit(); }

void CTYXEditorView::OnEditPaste() { CTYXPropertyPage::PasteInFocusedEdit(); }

void CTYXEditorView::OnUpdateEditCopyCut(CCmdUI* cmdUI) { CTYXPropertyPage::OnUpdateEditCopyCut(cmdUI); }

void CTYXEditorView::OnUpdateEditPaste(CCmdUI* cmdUI) { CTYXPropertyPage::OnUpdateEditPaste(cmdUI); }
