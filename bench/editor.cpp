// The editor's hot paths, each driven through the real editor (the
// application object, its document, frames, tree and pages, headless) and
// timed against a bare Qt peer in the same run:
//  - the large product (bench/large_product.h: 200 DataItems x 4
//    light-emitting objects, 2601 tree entries) opened from its TYX file
//    into a tree frame and shown whole (File Open, then Expand Tree), the
//    document closed after each round; and the tree part alone, a new tree
//    frame on the open document (OpenTreeFrame, as Window > New Window
//    makes one), expanded. The peer fills a bare QTreeWidget with the same
//    texts and the same 16 x 16 images of the same bitmap and expands it.
//    Counters split each round into its two steps.
//  - a click on a DataItem entry, alternating between two DataItems so that
//    every click builds the pages anew (the sheet's four pages, the General
//    page made and shown). The peer makes and shows a QTabWidget of four
//    pages, each with the General page's controls.
//  - one keystroke in the General page's Manufacturer edit, a real key event
//    that runs the whole chain (change notification, command, manager,
//    holder, object, validator, tree image, page refresh), merged into the
//    step before or, with the clock moved past the merge window, a step of
//    its own. The peer is a QLineEdit whose textChanged handler keeps the
//    text in a std::u16string.
// Each round of ours and of the peers runs the events to the end, paints
// included; ours also runs the application's idle work, as after every
// user action.
#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/pages/data_item_general.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/child_frame.h"
#include "Tools/TYXEditor/shell/editor_app.h"
#include "Tools/TYXEditor/shell/editor_doc.h"
#include "Tools/TYXEditor/shell/editor_view.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/main_frame.h"
#include "Tools/TYXEditor/shell/view_holders.h"
#include "bench/editor_bench.h"
#include "bench/large_product.h"
#include "bench/ratio_reporter.h"
#include "bench/scaling.h"
#include "luminaire/objects.h"
#include "platform/com/objidl.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/win/clock.h"
#include "platform/win/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// 1 Product + n x (1 DataItem + 4 x (LightEmittingObj, LampData, PhotometricObj)).
constexpr unsigned EntriesOf(int dataItems)
{
    return 1 + static_cast<unsigned>(dataItems) * (1 + bench::kLargeProductObjectsPerItem * 3);
}
constexpr unsigned kTreeEntries = EntriesOf(bench::kLargeProductDataItems);
// Past the pages' merge window of 1000 ms.
constexpr ULONGLONG kPastMergeWindow = 1001;

bench::EditorRun* g_run = nullptr;

CMainFrame* Main() { return g_run->Main(); }
CChildFrame* ActiveFrame() { return g_run->ActiveFrame(); }
CLeftView* ActiveTree() { return g_run->ActiveTree(); }
using bench::Settle;

// Every entry is in the tree and every entry with children is expanded.
bool IsWholeAndExpanded(CTreeCtrl& tree, HTREEITEM item, unsigned& count)
{
    for (; item; item = tree.GetNextSiblingItem(item)) {
        ++count;
        HTREEITEM child = tree.GetChildItem(item);
        if (child && !(tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED)) return false;
        if (child && !IsWholeAndExpanded(tree, child, count)) return false;
    }
    return true;
}

bool TreeIsWhole(CLeftView* view, unsigned entries = kTreeEntries)
{
    if (!view) return false;
    CTreeCtrl& tree = view->GetTreeCtrl();
    unsigned count = 0;
    return IsWholeAndExpanded(tree, tree.GetRootItem(), count) && count == entries && tree.GetCount() == entries;
}

// The window that takes the keys: the editor's, or a peer's. Focus and the
// active look change what a control paints, so each case makes its own
// window the active one first.
void MakeActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    Settle();
}

void MakeEditorActive()
{
    ui::testing::ActivateWindow(Main());
}

CTYXEditorDoc* OpenProduct()
{
    MakeEditorActive();
    auto* doc = dynamic_cast<CTYXEditorDoc*>(g_run->App()->OpenDocumentFile(g_run->File().c_str()));
    ui::testing::ProcessEvents();
    return doc;
}

void CloseDocument(CDocument* doc)
{
    if (doc) doc->OnCloseDocument();
    ui::testing::ProcessEvents();
}

// ---- 1. the product into the tree ----

// Where a round's time goes: its two steps, as counters in milliseconds per
// round beside the benchmark's own time.
class Split {
public:
    Split(benchmark::State& state, const char* first, const char* second)
        : state_(state), first_(first), second_(second)
    {
    }
    ~Split()
    {
        state_.counters[first_] = benchmark::Counter(firstMs_, benchmark::Counter::kAvgIterations);
        state_.counters[second_] = benchmark::Counter(secondMs_, benchmark::Counter::kAvgIterations);
    }
    void Start() { mark_ = Clock::now(); }
    void Next() { firstMs_ += Lap(); }
    void Stop() { secondMs_ += Lap(); }

private:
    using Clock = std::chrono::steady_clock;
    double Lap()
    {
        const Clock::time_point now = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - mark_).count();
        mark_ = now;
        return ms;
    }
    benchmark::State& state_;
    const char* first_;
    const char* second_;
    Clock::time_point mark_;
    double firstMs_ = 0;
    double secondMs_ = 0;
};

// What a tree of ours shows, for the peer: its size and the texts and images
// of the kinds.
QSize g_treeSize(220, 600);
std::vector<QIcon> g_kindIcons;
std::vector<QString> g_kindTexts;

void BM_OpenProductTree(benchmark::State& state)
{
    MakeEditorActive();
    Split split(state, "open_ms", "expand_ms");
    for (auto _ : state) {
        split.Start();
        CDocument* doc = g_run->App()->OpenDocumentFile(g_run->File().c_str());
        split.Next();
        const bool expanded = doc && ui::testing::ClickMenuCommand(Main(), ID_TREE_EXPAND);
        split.Stop();
        state.PauseTiming();
        const bool whole = expanded && TreeIsWhole(ActiveTree());
        if (whole) g_treeSize = ActiveTree()->GetTreeCtrl().GetWidget()->size();
        CloseDocument(doc);
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the product did not open into a whole, expanded tree");
            break;
        }
    }
}

// New tree frames on the open document, each expanded whole and closed.
void NewTreeFrames(benchmark::State& state, CTYXEditorDoc* doc, unsigned entries)
{
    Split split(state, "frame_ms", "expand_ms");
    for (auto _ : state) {
        split.Start();
        CFrameWnd* frame = g_run->App()->OpenTreeFrame(doc);
        split.Next();
        const bool expanded = frame && ui::testing::ClickMenuCommand(Main(), ID_TREE_EXPAND);
        split.Stop();
        state.PauseTiming();
        const bool whole = expanded && ActiveFrame() == frame && TreeIsWhole(ActiveTree(), entries);
        if (frame) frame->SendMessage(WM_CLOSE);
        ui::testing::ProcessEvents();
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the new frame did not show a whole, expanded tree");
            break;
        }
    }
}

void BM_NewTreeFrame(benchmark::State& state)
{
    CTYXEditorDoc* doc = OpenProduct();
    if (!doc) {
        state.SkipWithError("the product did not open");
        return;
    }
    NewTreeFrames(state, doc, kTreeEntries);
    CloseDocument(doc);
}

// The tree images as the editor's image list cuts them from the bitmap: 16
// pixels wide, magenta transparent; the kind's first image (its valid mark).
bool LoadPeerKinds()
{
    const ui::ImageResource* bitmap = ui::FindImageResource(ui::ImageKind::Bitmap, IDB_TREE_IMAGES);
    if (!bitmap) return false;
    QImage strip;
    if (!strip.loadFromData(bitmap->bytes.data(), static_cast<int>(bitmap->bytes.size()), "BMP")) return false;
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    for (int kind = kKindProduct; kind <= kKindPhotometricObj; ++kind) {
        QImage image = strip.copy((kind - kKindProduct) * 16, 0, 16, strip.height());
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFFu) == 0xFF00FFu) image.setPixel(x, y, 0);
        g_kindIcons.push_back(QIcon(QPixmap::fromImage(image)));
        g_kindTexts.push_back(QString::fromStdU16String(ui::LoadStringResource(static_cast<UINT>(kind))));
    }
    return true;
}

QTreeWidgetItem* PeerEntry(QTreeWidgetItem* parent, int kind)
{
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, g_kindTexts[static_cast<std::size_t>(kind - kKindProduct)]);
    item->setIcon(0, g_kindIcons[static_cast<std::size_t>(kind - kKindProduct)]);
    return item;
}

// Bare trees of the product's entries, each filled, expanded, shown and
// deleted.
void BareTrees(benchmark::State& state, int dataItems)
{
    QWidget host;
    host.resize(g_treeSize);
    MakeActive(&host);
    for (auto _ : state) {
        auto* tree = new QTreeWidget(&host);
        tree->setHeaderHidden(true);
        tree->setUniformRowHeights(true);
        tree->setIconSize(QSize(16, 16));
        tree->resize(host.size());
        auto* root = new QTreeWidgetItem(tree);
        root->setText(0, g_kindTexts[0]);
        root->setIcon(0, g_kindIcons[0]);
        for (int i = 0; i < dataItems; ++i) {
            QTreeWidgetItem* item = PeerEntry(root, kKindDataItem);
            for (int k = 0; k < bench::kLargeProductObjectsPerItem; ++k) {
                QTreeWidgetItem* leo = PeerEntry(item, kKindLightEmittingObj);
                PeerEntry(leo, kKindPhotometricObj);
                PeerEntry(leo, kKindLampData);
            }
        }
        tree->expandAll();
        tree->show();
        Settle();
        state.PauseTiming();
        delete tree;
        Settle();
        state.ResumeTiming();
    }
}

void BM_BareTreeWidget(benchmark::State& state) { BareTrees(state, bench::kLargeProductDataItems); }

// ---- 2. a selection shows the pages ----

// The form view's sheet size, for the peer.
QSize g_sheetSize(700, 500);

// Clicks on the two DataItem entries by turns, each showing the entry's
// four pages, its General page active.
void ClickByTurns(benchmark::State& state, CLeftView* view, CTYXViewHolder* const (&entries)[2])
{
    CTYXEditorView* form = view->GetEditorView();
    std::size_t round = 0;
    for (auto _ : state) {
        CTYXViewHolder* entry = entries[round++ % 2];
        const bool clicked = ui::testing::ClickTreeItem(&view->GetTreeCtrl(), entry->GetTreeItem());
        auto* page = dynamic_cast<CTYXPropPageDataItemAllgemein*>(form->GetActivePage());
        if (!clicked || form->GetCurrentViewHolder() != entry || !page || !page->GetSafeHwnd() ||
            page->GetDataItemHolder() != entry->GetHolder() || form->GetPropertySheet()->GetPageCount() != 4) {
            state.SkipWithError("the click did not show the DataItem's General page");
            break;
        }
    }
}

void BM_SelectDataItem(benchmark::State& state)
{
    CTYXEditorDoc* doc = OpenProduct();
    CLeftView* view = ActiveTree();
    CTYXViewHolderProduct* root = view ? view->GetRootViewHolder() : nullptr;
    if (!doc || !root || root->DataItemViews().size() < 2 ||
        !ui::testing::ExpandTreeItem(&view->GetTreeCtrl(), root->GetTreeItem())) {
        state.SkipWithError("the product did not open");
        CloseDocument(doc);
        return;
    }
    CTYXViewHolder* entries[2] = {root->DataItemViews()[0].get(), root->DataItemViews()[1].get()};
    ClickByTurns(state, view, entries);
    CTYXEditorView* form = view->GetEditorView();
    if (QWidget* sheet = form->GetPropertySheet()->GetWidget()) g_sheetSize = sheet->size();
    CloseDocument(doc);
}

// A page of the peer: the General page's controls, of the same kinds at the
// same places.
QWidget* PeerPage(const ui::DialogResource& dialog)
{
    auto* page = new QWidget;
    const SIZE units = ui::DialogBaseUnits(dialog);
    for (const ui::DialogControl& c : dialog.controls) {
        QWidget* w = nullptr;
        const QString text = QString::fromStdU16String(c.text);
        if (c.className == u"Edit") {
            w = new QLineEdit(page);
        } else if (c.className == u"ComboBox") {
            auto* combo = new QComboBox(page);
            for (UINT type = 133; type <= 139; ++type)
                combo->addItem(QString::fromStdU16String(ui::LoadStringResource(type)));
            w = combo;
        } else if (c.className == u"Button" && (c.style & BS_TYPEMASK) == BS_GROUPBOX) {
            w = new QGroupBox(text, page);
        } else if (c.className == u"Button") {
            w = new QCheckBox(text, page);
        } else if ((c.style & SS_TYPEMASK) == SS_BLACKFRAME) {
            auto* frame = new QFrame(page);
            frame->setFrameShape(QFrame::Box);
            w = frame;
        } else {
            w = new QLabel(text, page);
        }
        const RECT r = ui::MapDialogUnits(RECT{c.x, c.y, c.x + c.cx, c.y + c.cy}, units);
        w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    return page;
}

void BM_BareTabWidget(benchmark::State& state)
{
    const ui::DialogResource* dialog = ui::FindDialogResource(IDD_PROPPAGE_DATAITEM_GENERAL);
    if (!dialog) {
        state.SkipWithError("no General page template");
        return;
    }
    QWidget host;
    host.resize(g_sheetSize);
    MakeActive(&host);
    QTabWidget* tabs = nullptr;
    for (auto _ : state) {
        delete tabs;
        tabs = new QTabWidget(&host);
        for (int i = 0; i < 4; ++i)
            tabs->addTab(PeerPage(*dialog), QString::fromStdU16String(dialog->caption));
        tabs->resize(host.size());
        tabs->show();
        Settle();
    }
    delete tabs;
}

// ---- 3. one keystroke ----

// The keystrokes type x, y, z by turns over the text's last character, which
// the user selected, so the text stays "Bench" and one letter. The history
// takes a change that restores the value a step started from as that step's
// undo: a step of its own starts from the letter before it, which the next
// keystroke never brings back; the merged step starts from "Benchw", which
// none brings back. An erasing key, or two letters by turns, would undo.
constexpr Qt::Key kLetters[] = {Qt::Key_X, Qt::Key_Y, Qt::Key_Z};

std::u16string TextAfter(std::size_t keystroke)
{
    return u"Bench" + std::u16string(1, u"xyz"[keystroke % 3]);
}

void TypeOver(QLineEdit* edit, std::size_t keystroke)
{
    edit->setSelection(static_cast<int>(edit->text().size()) - 1, 1);
    QTest::keyClick(edit, kLetters[keystroke % 3]);
}

// One keystroke with everything it sets off, to the last paint; apart, so
// that a profiler can take exactly these.
[[gnu::noinline]] void EditorKeystroke(QLineEdit* edit, std::size_t keystroke)
{
    TypeOver(edit, keystroke);
    ui::testing::ProcessEvents();
}

[[gnu::noinline]] void PeerKeystroke(QLineEdit* edit, std::size_t keystroke)
{
    TypeOver(edit, keystroke);
    Settle();
}

// The page's Manufacturer edit with the focus, a text typed on it, then the
// step that a merged keystroke joins; null when the page has none.
QLineEdit* StartTyping(CTYXPropPageDataItemAllgemein* page, ScopedTickCount& clock)
{
    CWnd* control = page ? page->GetDlgItem(IDC_MANUFACTURER) : nullptr;
    auto* edit = control ? qobject_cast<QLineEdit*>(control->GetWidget()) : nullptr;
    if (!edit || !ui::testing::TypeInto(page, IDC_MANUFACTURER, u"Benchw") || QApplication::focusWidget() != edit)
        return nullptr;
    clock.Advance(kPastMergeWindow);
    TypeOver(edit, 0);
    ui::testing::ProcessEvents();
    return edit;
}

void BM_Keystroke(benchmark::State& state, bool newStep)
{
    CTYXEditorDoc* doc = OpenProduct();
    CLeftView* view = ActiveTree();
    CTYXViewHolderProduct* root = view ? view->GetRootViewHolder() : nullptr;
    CTYXViewHolder* entry = root && !root->DataItemViews().empty() ? root->DataItemViews()[0].get() : nullptr;
    CTYXPropPageDataItemAllgemein* page = nullptr;
    if (entry && ui::testing::ExpandTreeItem(&view->GetTreeCtrl(), root->GetTreeItem()) &&
        ui::testing::ClickTreeItem(&view->GetTreeCtrl(), entry->GetTreeItem()))
        page = dynamic_cast<CTYXPropPageDataItemAllgemein*>(view->GetEditorView()->GetActivePage());
    ScopedTickCount clock(1000000);
    QLineEdit* edit = StartTyping(page, clock);
    if (!edit) {
        state.SkipWithError("no Manufacturer edit");
        CloseDocument(doc);
        return;
    }
    const CTYXCommandManager& manager = doc->GetCommandManager();
    const std::size_t before = manager.GetCount();
    const CCommand* step = manager.GetCommandAt(manager.GetCurrentPosition());
    std::size_t round = 1;
    for (auto _ : state) {
        if (newStep) clock.Advance(kPastMergeWindow);
        EditorKeystroke(edit, round++);
    }
    // Every keystroke a step of its own, or every one merged into the step
    // of the first; never an undo or a redo.
    const std::size_t steps = manager.GetCount() - before;
    const bool history =
        manager.GetCurrentPosition() == static_cast<CTYXCommandManager::Position>(manager.GetCount()) - 1 &&
        (newStep ? steps == round - 1 : steps == 0 && manager.GetCommandAt(manager.GetCurrentPosition()) == step);
    if (page->GetDataItemHolder()->GetManufacturer() != TextAfter(round - 1) || !history)
        state.SkipWithError("the keystrokes did not reach the DataItem as steps of the history");
    CloseDocument(doc);
}

void BM_BareLineEdit(benchmark::State& state)
{
    QWidget host;
    auto* edit = new QLineEdit(&host);
    edit->setGeometry(10, 10, 300, 24);
    std::u16string stored;
    QObject::connect(edit, &QLineEdit::textChanged, [&stored](const QString& text) { stored = text.toStdU16String(); });
    MakeActive(&host);
    edit->setFocus();
    edit->setText(QStringLiteral("Benchx"));
    Settle();
    if (QApplication::focusWidget() != edit) {
        state.SkipWithError("the peer's edit has no focus");
        return;
    }
    std::size_t round = 1;
    for (auto _ : state)
        PeerKeystroke(edit, round++);
    if (stored != TextAfter(round - 1)) state.SkipWithError("the peer lost a keystroke");
}

// ---- 4. at growing sizes ----
// Products of n DataItems (bench::kScalingSizes), written once; the
// document of the size being measured stays open over its cases, which run
// one size after the other. The edits, the clicks and the keystrokes go to
// the last DataItems, the ones any walk over the entries finds last.

std::optional<ui::testing::TempDir> g_sizedFolder;
std::map<int, std::u16string> g_sizedFiles;
CTYXEditorDoc* g_sizedDoc = nullptr;
CChildFrame* g_sizedFrame = nullptr;
int g_sizedN = 0;
ULONGLONG g_sizedClock = 1000000;

// The product of n DataItems as a TYX file, written when a case first asks
// for it (a filtered run writes only the sizes it measures); empty when it
// cannot be written.
const std::u16string& SizedFile(int n)
{
    std::u16string& file = g_sizedFiles[n];
    if (!file.empty()) return file;
    if (!g_sizedFolder) g_sizedFolder.emplace();
    const std::u16string path = g_sizedFolder->File("large" + std::to_string(n) + ".tyx");
    ComPtr<IPersistFile> persist;
    if (SUCCEEDED(luminaire::CreateProduct(bench::LargeProduct(n), IID_IPersistFile,
                                           persist.ReleaseAndGetVoidAddressOf())) &&
        SUCCEEDED(persist->Save(path.c_str(), FALSE)))
        file = path;
    return file;
}

void CloseSizedDocument()
{
    CloseDocument(g_sizedDoc);
    g_sizedDoc = nullptr;
    g_sizedFrame = nullptr;
    g_sizedN = 0;
}

// The product of n DataItems open in its tree frame, the active one, with
// the Product's entry expanded.
CTYXEditorDoc* SizedDocument(int n)
{
    if (g_sizedN != n) {
        CloseSizedDocument();
        const std::u16string& file = SizedFile(n);
        if (file.empty()) return nullptr;
        g_sizedDoc = dynamic_cast<CTYXEditorDoc*>(g_run->App()->OpenDocumentFile(file.c_str()));
        ui::testing::ProcessEvents();
        g_sizedFrame = g_sizedDoc ? ActiveFrame() : nullptr;
        g_sizedN = g_sizedFrame ? n : 0;
    }
    if (!g_sizedFrame) return nullptr;
    MakeEditorActive();
    Main()->MDIActivate(g_sizedFrame);
    ui::testing::ProcessEvents();
    CLeftView* view = ActiveTree();
    CTYXViewHolderProduct* root = view ? view->GetRootViewHolder() : nullptr;
    if (ActiveFrame() != g_sizedFrame || !root || root->DataItemViews().size() != static_cast<std::size_t>(n) ||
        !ui::testing::ExpandTreeItem(&view->GetTreeCtrl(), root->GetTreeItem()))
        return nullptr;
    return g_sizedDoc;
}

// The DataItem `fromLast` places before the last one.
CTYXViewHolder* LastDataItem(std::size_t fromLast = 0)
{
    CTYXViewHolderProduct* root = ActiveTree()->GetRootViewHolder();
    const ViewHolderList& items = root->DataItemViews();
    return fromLast < items.size() ? items[items.size() - 1 - fromLast].get() : nullptr;
}

// The General page of the last DataItem, shown by a click on its entry.
CTYXPropPageDataItemAllgemein* ShowLastDataItem()
{
    CTYXViewHolder* entry = LastDataItem();
    CLeftView* view = ActiveTree();
    if (!entry || !ui::testing::ClickTreeItem(&view->GetTreeCtrl(), entry->GetTreeItem())) return nullptr;
    auto* page = dynamic_cast<CTYXPropPageDataItemAllgemein*>(view->GetEditorView()->GetActivePage());
    return page && page->GetDataItemHolder() == entry->GetHolder() ? page : nullptr;
}

// Undo of one edit (the last DataItem's manufacturer typed and committed),
// or its redo; the other half of each round is not timed.
void BM_UndoAt(benchmark::State& state, bool redo)
{
    const int n = static_cast<int>(state.range(0));
    CTYXEditorDoc* doc = SizedDocument(n);
    CTYXPropPageDataItemAllgemein* page = doc ? ShowLastDataItem() : nullptr;
    const std::u16string before = page ? page->GetDataItemHolder()->GetManufacturer() : u"";
    const std::u16string typed = u"Undone " + Utf8ToUtf16(std::to_string(n));
    if (!page || !ui::testing::TypeInto(page, IDC_MANUFACTURER, typed)) {
        state.SkipWithError("no edit to undo");
        return;
    }
    ui::testing::PressTab(page);
    CTYXHolderDataItem* holder = page->GetDataItemHolder();
    if (holder->GetManufacturer() != typed || !doc->GetCommandManager().CanUndo()) {
        state.SkipWithError("the edit did not become a step");
        return;
    }
    bool done = true;
    for (auto _ : state) {
        if (redo) {
            state.PauseTiming();
            done = done && ui::testing::ClickMenuCommand(Main(), ID_EDIT_UNDO);
            state.ResumeTiming();
            done = done && ui::testing::ClickMenuCommand(Main(), ID_EDIT_REDO);
        } else {
            done = done && ui::testing::ClickMenuCommand(Main(), ID_EDIT_UNDO);
            state.PauseTiming();
            done = done && ui::testing::ClickMenuCommand(Main(), ID_EDIT_REDO);
            state.ResumeTiming();
        }
    }
    // Every round ends redone: the edit stands, its entry selected.
    CLeftView* view = ActiveTree();
    if (!done || holder->GetManufacturer() != typed || !view || view->GetSelectedViewHolder() != LastDataItem())
        state.SkipWithError("undo and redo did not take the edit back and forth on its entry");
    // The next case finds the product as it was.
    if (ui::testing::ClickMenuCommand(Main(), ID_EDIT_UNDO) && holder->GetManufacturer() != before)
        state.SkipWithError("the last undo did not restore the manufacturer");
}

// A click on one of the last two DataItems by turns: the pages built anew.
void BM_SelectAt(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CTYXEditorDoc* doc = SizedDocument(n);
    CLeftView* view = doc ? ActiveTree() : nullptr;
    CTYXViewHolder* entries[2] = {LastDataItem(1), LastDataItem(0)};
    if (!view || !entries[0] || !entries[1]) {
        state.SkipWithError("the product did not open");
        return;
    }
    ClickByTurns(state, view, entries);
}

// A keystroke in the last DataItem's Manufacturer, each a step of its own.
void BM_KeystrokeAt(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CTYXEditorDoc* doc = SizedDocument(n);
    CTYXPropPageDataItemAllgemein* page = doc ? ShowLastDataItem() : nullptr;
    // The clock goes on from the case's last run: the history is the same.
    ScopedTickCount clock(g_sizedClock);
    QLineEdit* edit = StartTyping(page, clock);
    if (!edit) {
        state.SkipWithError("no Manufacturer edit");
        return;
    }
    const CTYXCommandManager& manager = doc->GetCommandManager();
    const std::size_t before = manager.GetCount();
    std::size_t round = 1;
    for (auto _ : state) {
        clock.Advance(kPastMergeWindow);
        EditorKeystroke(edit, round++);
    }
    if (page->GetDataItemHolder()->GetManufacturer() != TextAfter(round - 1) ||
        manager.GetCount() - before != round - 1)
        state.SkipWithError("the keystrokes did not reach the DataItem as steps of the history");
    // The next run starts from the text the first did: typed over a letter
    // of its own, its first step would be the undo of this run's last.
    clock.Advance(kPastMergeWindow);
    ui::testing::TypeInto(page, IDC_MANUFACTURER, u"Bench");
    g_sizedClock = clock.Now() + kPastMergeWindow;
    // Away from the page, so that the next case starts from the tree.
    ui::testing::PressTab(page);
}

void BM_NewTreeFrameAt(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CTYXEditorDoc* doc = SizedDocument(n);
    if (!doc) {
        state.SkipWithError("the product did not open");
        return;
    }
    NewTreeFrames(state, doc, EntriesOf(n));
}

void BM_BareTreeWidgetAt(benchmark::State& state) { BareTrees(state, static_cast<int>(state.range(0))); }

void BM_CloseSized(benchmark::State& state)
{
    for (auto _ : state) CloseSizedDocument();
}

// Size by size, so that each product is opened once; the fastest of three
// runs counts, the least disturbed by other load on the machine.
constexpr int kScaledRepetitions = 3;

void RegisterScaling()
{
    for (int n : bench::kScalingSizes) {
        auto add = [n](const char* name, auto fn) {
            benchmark::RegisterBenchmark(name, fn)
                ->Arg(n)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime()
                ->Repetitions(kScaledRepetitions)
                ->ReportAggregatesOnly(true)
                ->ComputeStatistics("min", [](const std::vector<double>& v) {
                    return *std::min_element(v.begin(), v.end());
                });
        };
        add("Scaled/Undo", [](benchmark::State& s) { BM_UndoAt(s, false); });
        add("Scaled/Redo", [](benchmark::State& s) { BM_UndoAt(s, true); });
        add("Scaled/Select", BM_SelectAt);
        add("Scaled/Keystroke", BM_KeystrokeAt);
        add("Scaled/NewTreeFrame", BM_NewTreeFrameAt);
        add("Scaled/BareTreeWidget", BM_BareTreeWidgetAt);
    }
    benchmark::RegisterBenchmark("Scaled/Close", BM_CloseSized)->Iterations(1);
}

void ReportScaling(const RatioReporter& reporter)
{
    const std::vector<int>& sizes = bench::kScalingSizes;
    auto ms = [&](const char* name) {
        std::vector<double> times = bench::TimesAt(reporter, std::string("Scaled/") + name + "/{N}/repeats:" + std::to_string(kScaledRepetitions) + "/real_time", sizes);
        for (double& t : times) t /= 1000.0;
        return times;
    };
    bench::ScalingTable steps("Editor steps by the number of DataItems", sizes);
    steps.Add("undo of one edit", ms("Undo"), "ms", 0.1);
    steps.Add("redo", ms("Redo"), "ms", 0.1);
    steps.Add("select a DataItem", ms("Select"), "ms", 0.1);
    steps.Add("keystroke, new step", ms("Keystroke"), "ms", 0.1);
    steps.Print();
    bench::ScalingTable frame("Tree frame by the number of DataItems", sizes);
    frame.Add("tree frame, expanded", ms("NewTreeFrame"), "ms");
    frame.Add("bare QTreeWidget", ms("BareTreeWidget"), "ms");
    frame.AddRatio("tree frame / bare QTreeWidget", ms("NewTreeFrame"), ms("BareTreeWidget"), 1.5);
    frame.Print();
}

// A round of the open takes most of a second: a few of them.
BENCHMARK(BM_OpenProductTree)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_NewTreeFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareTreeWidget)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SelectDataItem)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareTabWidget)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Keystroke, merged, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Keystroke, new_step, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareLineEdit)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct Figure {
    const char* what;
    const char* ours;
    const char* peer;
    double targetMs;  // 0: none
    double peerRatio; // 0: none
};

// The times are kept in microseconds, the unit of every case.
void Report(const RatioReporter& reporter)
{
    const Figure figures[] = {
        {"open + whole tree", "BM_OpenProductTree/min_time:2.000/real_time", "BM_BareTreeWidget/real_time", 300, 0},
        {"tree frame alone", "BM_NewTreeFrame/real_time", "BM_BareTreeWidget/real_time", 300, 1.5},
        {"select a DataItem", "BM_SelectDataItem/real_time", "BM_BareTabWidget/real_time", 30, 0},
        {"keystroke, merged", "BM_Keystroke/merged/real_time", "BM_BareLineEdit/real_time", 2, 0},
        {"keystroke, new step", "BM_Keystroke/new_step/real_time", "BM_BareLineEdit/real_time", 2, 0},
    };
    for (const Figure& f : figures) {
        const auto ours = reporter.times.find(f.ours);
        const auto peer = reporter.times.find(f.peer);
        if (ours == reporter.times.end()) continue;
        const double oursMs = ours->second / 1000.0;
        std::printf("%-22s %9.3f ms", f.what, oursMs);
        if (peer != reporter.times.end() && peer->second > 0) {
            const double ratio = ours->second / peer->second;
            std::printf("  / peer %9.3f ms: %6.2f", peer->second / 1000.0, ratio);
            if (f.peerRatio > 0)
                std::printf(" (target %.1f: %s)", f.peerRatio, ratio <= f.peerRatio ? "met" : "missed");
        }
        if (f.targetMs > 0) std::printf("  under %.0f ms: %s", f.targetMs, oursMs < f.targetMs ? "met" : "missed");
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::EditorRun run;
    g_run = &run;
    if (!run.Start(bench::LargeProduct(), "large.tyx", false)) return 1;
    if (!LoadPeerKinds()) {
        std::fprintf(stderr, "the editor did not start\n");
        return 1;
    }
    RegisterScaling();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    CloseSizedDocument();
    Report(reporter);
    ReportScaling(reporter);
    benchmark::Shutdown();
    return run.Finish();
}
