// Objects on the clipboard in the running editor: copy and paste between
// documents, the command states, blocks that are damaged, truncated, of
// another kind or of the right class but empty, a clipboard emptied before
// the paste, a clipboard another window holds, a copy whose save fails, and
// a clipboard holding a LampData and a PhotometricObj at once.
#include "Tools/TYXEditor/tests/editor_fixture.h"

#include <cstring>

#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/shell/clipboard_transfer.h"
#include "platform/com/objbase.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"
#include "platform/ui/clipboard.h"

namespace editor_test {
namespace {

// Copies and pastes real objects through the system clipboard while the editor runs, and also
// writes raw blocks onto it as another program would. BlockOf, BytesOf and ClipboardBytes turn
// byte strings into global blocks and back. PutOnClipboard replaces the whole clipboard with the
// listed formats, and HeldClipboard keeps it open from another window for its lifetime.
// ClipboardTest puts plain text on the clipboard before every test, so a test can tell whether a
// copy replaced it or a failed copy left it. Bad blocks are built from blocks the editor itself
// copied, either cut short or placed under another kind's format. Each refused paste must show one
// "Error: Paste failed" box, add no undo step and leave the model unchanged.
std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }
// rfind from position 0 only finds a match at the very start.
bool StartsWith(const std::u16string& text, const std::u16string& prefix) { return text.rfind(prefix, 0) == 0; }

using Bytes = std::string;

// Makes a moveable block that the caller owns until SetClipboardData accepts it. For empty bytes a
// zero-size block is made and never locked, so an empty block can still be put on the clipboard.
HGLOBAL BlockOf(const Bytes& bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block) return nullptr;
    if (!bytes.empty()) {
        void* to = GlobalLock(block);
        std::memcpy(to, bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

// Copies GlobalSize bytes. A null handle, or one that cannot be locked, gives an empty string.
Bytes BytesOf(HGLOBAL block)
{
    Bytes bytes;
    if (!block) return bytes;
    const SIZE_T size = GlobalSize(block);
    const void* from = GlobalLock(block);
    if (from) bytes.assign(static_cast<const char*>(from), size);
    GlobalUnlock(block);
    return bytes;
}

// What another program puts on the clipboard.
void PutOnClipboard(const std::vector<std::pair<UINT, Bytes>>& blocks)
{
    // EmptyClipboard drops every format first, so an empty list leaves a clipboard with nothing on
    // it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    for (const auto& [format, bytes] : blocks) {
        HGLOBAL block = BlockOf(bytes);
        // On success the system owns the block; only a refused block is freed here.
        if (!SetClipboardData(format, block)) {
            GlobalFree(block);
            ADD_FAILURE() << "format " << format;
        }
    }
    CloseClipboard();
}

// The terminating null is included: "ab" gives 3 UTF-16 units, which is 6 bytes.
void PutText(const std::u16string& text)
{
    Bytes bytes(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(char16_t));
    PutOnClipboard({{CF_UNICODETEXT, bytes}});
}

// GetClipboardHandle hands back a copy that the caller must free. Any result other than S_OK gives
// an empty string.
Bytes ClipboardBytes(UINT format)
{
    HGLOBAL copy = nullptr;
    if (GetClipboardHandle(&format, &copy) != S_OK) return {};
    Bytes bytes = BytesOf(copy);
    GlobalFree(copy);
    return bytes;
}

// Another window holds the clipboard open while this lives.
class HeldClipboard {
public:
    // Remembers whether the open succeeded, so the destructor closes only what it actually opened.
    explicit HeldClipboard(HWND other) : held_(OpenClipboard(other) != FALSE) {}
    ~HeldClipboard()
    {
        if (held_) CloseClipboard();
    }
    bool Held() const { return held_; }

private:
    bool held_;
};

// A compound file of the class that holds nothing else.
Bytes EmptyStorageOf(REFCLSID clsid)
{
    ComPtr<ILockBytes> bytes;
    // FALSE keeps the HGLOBAL alive after the lock bytes are released, so it can be read below and
    // freed by hand.
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, FALSE, bytes.ReleaseAndGetAddressOf()), S_OK);
    {
        ComPtr<IStorage> storage;
        EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                               storage.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_EQ(WriteClassStg(storage.Get(), clsid), S_OK);
        EXPECT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
    }
    HGLOBAL block = nullptr;
    EXPECT_EQ(GetHGlobalFromILockBytes(bytes.Get(), &block), S_OK);
    Bytes result = BytesOf(block);
    // The lock bytes are released before the block under them is freed.
    bytes.Reset();
    GlobalFree(block);
    return result;
}

// A product whose DataItem has a second LightEmittingObj, named "second". Tests use it where one
// object is cut or pasted onto while another remains.
luminaire::ProductModel TwoLeos()
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems[0].lightEmitting.push_back(Leo(u"second"));
    return m;
}

class ClipboardTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Foreign text is on the clipboard at every start: a successful copy replaces it, and a
        // failed copy leaves it.
        PutText(u"nothing of ours");
    }
    UINT Format(int kind) const { return EditorClipboardFormat(kind); }
    // The selected entry's object onto the clipboard as the user copies it.
    bool CopyEntry(CTYXViewHolder* entry) { return Select(entry) && Click(ID_EDIT_COPY); }
    std::size_t LampCount(std::size_t leo = 0) { return LeoEntry(leo)->LampDataViews().size(); }
    // Pending events are processed, so Select and Click reach the tree of the newly active frame.
    void Activate(CFrameWnd* frame)
    {
        Main()->MDIActivate(frame);
        ui::testing::ProcessEvents();
    }
};

TEST_F(ClipboardTest, ALampDataCopiedInOneDocumentIsPastedOntoALightEmittingObjOfAnother)
{
    Start({Tyx("a.tyx")});
    CChildFrame* a = ActiveFrame();
    luminaire::ProductModel other = ValidProduct();
    other.dataItems[0].lightEmitting = {Leo(u"other")};
    ASSERT_NE(Open(Tyx("b.tyx", other)), nullptr);
    CChildFrame* b = ActiveFrame();
    ASSERT_NE(a, b);

    Activate(a);
    // The Product has no parent: it is never copied nor cut.
    ASSERT_TRUE(Select(Root()));
    EXPECT_FALSE(Enabled(ID_EDIT_COPY));
    EXPECT_FALSE(Enabled(ID_EDIT_CUT));
    ASSERT_TRUE(CopyEntry(LeoEntry()->LampDataViews()[0].get()));
    EXPECT_FALSE(ClipboardBytes(Format(kKindLampData)).empty());
    // The copy replaced the whole clipboard, so the foreign text is gone.
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));

    Activate(b);
    ASSERT_TRUE(Select(LeoEntry()));
    ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
    ASSERT_TRUE(Click(ID_EDIT_PASTE));
    ASSERT_EQ(LampCount(), 2u);
    // The pasted LampData is placed last, and its entry is selected.
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), LeoEntry()->LampDataViews()[1].get());
    EXPECT_EQ(UndoSteps(), 1u);
    const luminaire::ProductModel pasted = ModelOf(Doc());
    ASSERT_EQ(pasted.dataItems[0].lightEmitting[0].lampData.size(), 2u);
    // The pasted object equals the copied one field for field.
    EXPECT_EQ(pasted.dataItems[0].lightEmitting[0].lampData[1], ValidProduct().dataItems[0].lightEmitting[0].lampData[0]);
    // One undo takes it out again; the other document saw nothing.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(LampCount(), 1u);
    // Document a recorded no command, because a copy is not an undoable step.
    EXPECT_EQ(a->GetLeftView()->GetEditorDocument()->GetCommandManager().GetCount(), 0u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ClipboardTest, PasteIsOfferedOnlyForWhatTheEntryCanTake)
{
    luminaire::ProductModel m = ValidProduct();
    luminaire::UserDataItemModel user;
    // Any class id will do here. The UserDataItem only has to exist so that its entry can be
    // copied.
    user.clsid = GUID{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    user.data = {1, 2, 3};
    m.userDataItems = {user};
    Start({Tyx("lamp.tyx", m)});
    // The entry order is Product, DataItem, LightEmittingObj, LampData, PhotometricObj,
    // UserDataItem, and each States vector follows it.
    CTYXViewHolder* entries[] = {Root(), DataItemEntry(), LeoEntry(), LeoEntry()->LampDataViews()[0].get(),
                                 LeoEntry()->GetPhotometricObjView(), Root()->UserDataItemViews()[0].get()};
    auto pasteStates = [&] {
        std::vector<bool> states;
        for (CTYXViewHolder* entry : entries) {
            EXPECT_TRUE(Select(entry));
            states.push_back(Enabled(ID_EDIT_PASTE));
        }
        return states;
    };
    using States = std::vector<bool>;
    // Text of another program.
    EXPECT_EQ(pasteStates(), (States{false, false, false, false, false, false}));
    // A UserDataItem cannot be made again: not even the Product takes it.
    ASSERT_TRUE(CopyEntry(Root()->UserDataItemViews()[0].get()));
    ASSERT_FALSE(ClipboardBytes(Format(kKindUserDataItem)).empty());
    EXPECT_EQ(pasteStates(), (States{false, false, false, false, false, false}));
    ASSERT_TRUE(CopyEntry(DataItemEntry()));
    // Each kind is offered only on its parent entry: a DataItem on the Product, a LightEmittingObj
    // on the DataItem, and both LampData and PhotometricObj on the LightEmittingObj. None is
    // offered on an entry of its own kind.
    EXPECT_EQ(pasteStates(), (States{true, false, false, false, false, false}));
    ASSERT_TRUE(CopyEntry(LeoEntry()));
    EXPECT_EQ(pasteStates(), (States{false, true, false, false, false, false}));
    ASSERT_TRUE(CopyEntry(LeoEntry()->LampDataViews()[0].get()));
    EXPECT_EQ(pasteStates(), (States{false, false, true, false, false, false}));
    ASSERT_TRUE(CopyEntry(LeoEntry()->GetPhotometricObjView()));
    EXPECT_EQ(pasteStates(), (States{false, false, true, false, false, false}));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// What comes from the clipboard is refused unless it is an object of the
// kind that loads: a message tells it, and nothing is added.
TEST_F(ClipboardTest, DamagedTruncatedForeignAndEmptyBlocksAreRefused)
{
    Start({Tyx("lamp.tyx")});
    ASSERT_TRUE(CopyEntry(LeoEntry()->LampDataViews()[0].get()));
    // Genuine blocks of four kinds, copied by the editor. The bad blocks are cut from them or put
    // under the wrong format.
    const Bytes lamp = ClipboardBytes(Format(kKindLampData));
    ASSERT_TRUE(CopyEntry(DataItemEntry()));
    const Bytes dataItem = ClipboardBytes(Format(kKindDataItem));
    ASSERT_TRUE(CopyEntry(LeoEntry()));
    const Bytes leo = ClipboardBytes(Format(kKindLightEmittingObj));
    ASSERT_TRUE(CopyEntry(LeoEntry()->GetPhotometricObjView()));
    const Bytes photometric = ClipboardBytes(Format(kKindPhotometricObj));
    ASSERT_FALSE(lamp.empty() || dataItem.empty() || leo.empty() || photometric.empty());
    const Bytes garbage = "this is no compound file, only text that claims to be one";

    struct Case {
        const char* what;
        std::function<CTYXViewHolder*()> entry;
        int kind;  // the format the block is put under
        Bytes block;
    };
    // Entries are looked up when each case runs, rather than stored once.
    auto root = [this]() -> CTYXViewHolder* { return Root(); };
    auto item = [this]() -> CTYXViewHolder* { return DataItemEntry(); };
    auto light = [this]() -> CTYXViewHolder* { return LeoEntry(); };
    // 512 bytes is the size of a compound file header, so that case keeps the header and drops
    // everything after it.
    const Case cases[] = {
        {"not a compound file", light, kKindLampData, garbage},
        {"a truncated LampData", light, kKindLampData, lamp.substr(0, lamp.size() / 2)},
        {"a LampData cut after its header", light, kKindLampData, lamp.substr(0, 512)},
        {"a DataItem under the LampData format", light, kKindLampData, dataItem},
        {"an empty LampData storage", light, kKindLampData, EmptyStorageOf(CLSID_LampData)},
        {"an empty block", light, kKindLampData, Bytes()},
        {"a LampData under the PhotometricObj format", light, kKindPhotometricObj, lamp},
        {"an empty PhotometricObj storage", light, kKindPhotometricObj, EmptyStorageOf(CLSID_PhotometricObj)},
        {"a truncated LightEmittingObj", item, kKindLightEmittingObj, leo.substr(0, leo.size() / 2)},
        {"a PhotometricObj under the LEO format", item, kKindLightEmittingObj, photometric},
        {"an empty LightEmittingObj storage", item, kKindLightEmittingObj, EmptyStorageOf(CLSID_LightEmittingObj)},
        {"not a compound file as a DataItem", root, kKindDataItem, garbage},
        {"a LightEmittingObj under the DataItem format", root, kKindDataItem, leo},
        {"an empty DataItem storage", root, kKindDataItem, EmptyStorageOf(CLSID_DataItem)},
    };
    const luminaire::ProductModel before = ModelOf(Doc());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutOnClipboard({{Format(c.kind), c.block}});
        ASSERT_TRUE(Select(c.entry()));
        // Paste is offered because the format is present. The bytes are judged only when they are
        // loaded.
        ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
        prompts.AnswerMessageBox(IDOK);
        // Counted after the answer is queued, so exactly one new box is required for this case.
        const std::size_t boxes = prompts.MessageBoxes().size();
        ASSERT_TRUE(Click(ID_EDIT_PASTE));
        ASSERT_EQ(prompts.MessageBoxes().size(), boxes + 1);
        EXPECT_TRUE(StartsWith(prompts.MessageBoxes().back().text, u"Error: Paste failed"))
            << Utf8(prompts.MessageBoxes().back().text);
        EXPECT_EQ(UndoSteps(), 0u);
        // A refused paste leaves the selection where it was.
        EXPECT_EQ(Tree()->GetSelectedViewHolder(), c.entry());
        // The block itself is only read.
        EXPECT_EQ(ClipboardBytes(Format(c.kind)), c.block);
    }
    // After all the cases, the whole model still matches the one taken before them.
    EXPECT_EQ(ModelOf(Doc()), before);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ClipboardTest, AClipboardEmptiedBeforeThePasteAddsNothing)
{
    Start({Tyx("lamp.tyx")});
    ASSERT_TRUE(CopyEntry(LeoEntry()->LampDataViews()[0].get()));
    ASSERT_TRUE(CopyEntry(DataItemEntry()));
    ASSERT_TRUE(Select(Root()));
    ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
    // Another program empties the clipboard after the menu was shown.
    PutOnClipboard({});
    prompts.AnswerMessageBox(IDOK);
    // Sent straight to the tree view, as a menu item shown while the data was still there would
    // send it.
    Tree()->OnEditPaste();
    ui::testing::ProcessEvents();
    EXPECT_EQ(Root()->DataItemViews().size(), 1u);

    ASSERT_TRUE(CopyEntry(LeoEntry()->LampDataViews()[0].get()));
    ASSERT_TRUE(Select(LeoEntry()));
    ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
    PutOnClipboard({});
    prompts.AnswerMessageBox(IDOK);
    Tree()->OnEditPaste();
    ui::testing::ProcessEvents();
    EXPECT_EQ(LampCount(), 1u);
    EXPECT_EQ(UndoSteps(), 0u);
    // One box per refused paste, two in all.
    ASSERT_EQ(prompts.MessageBoxes().size(), 2u);
    for (const auto& box : prompts.MessageBoxes()) EXPECT_TRUE(StartsWith(box.text, u"Error: Paste failed"));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// The copy a paste reads is taken while the clipboard is open: it outlives
// whatever the clipboard's owner does with its own block afterwards.
TEST_F(ClipboardTest, TheHandleAPasteReadsIsACopyTakenWhileTheClipboardIsOpen)
{
    Start({Tyx("lamp.tyx")});
    ASSERT_TRUE(CopyEntry(LeoEntry()->LampDataViews()[0].get()));
    const UINT format = Format(kKindLampData);
    HGLOBAL copy = nullptr;
    // The handle returned is a separate block from the one the clipboard holds.
    ASSERT_EQ(GetClipboardHandle(&format, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE owned = GetClipboardData(format);
    EXPECT_NE(owned, static_cast<HANDLE>(copy));
    const Bytes expected = BytesOf(static_cast<HGLOBAL>(owned));
    // Emptying the clipboard frees the clipboard's own block, yet the copy still reads the same
    // bytes.
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(BytesOf(copy), expected);
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(CLSID_LampData, nullptr, CLSCTX_ALL, IID_IUnknown, object.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // Loading from the handle leaves the block in place and still owned by the caller, who frees
    // it.
    EXPECT_EQ(LoadFromClipboardHandle(object.Get(), &copy), S_OK);
    EXPECT_EQ(BytesOf(copy), expected);
    GlobalFree(copy);

    HGLOBAL none = nullptr;
    // With the format gone, the call fails and leaves the out handle null.
    EXPECT_EQ(GetClipboardHandle(&format, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(LoadFromClipboardFormat(object.Get(), &format), E_FAIL);
    const UINT zero = 0;
    // A zero format, a null object and a null handle are all refused as invalid arguments.
    EXPECT_EQ(LoadFromClipboardFormat(object.Get(), &zero), E_INVALIDARG);
    EXPECT_EQ(LoadFromClipboardFormat(nullptr, &format), E_INVALIDARG);
    EXPECT_EQ(LoadFromClipboardHandle(object.Get(), &none), E_INVALIDARG);
}

TEST_F(ClipboardTest, ACopyWhileAnotherWindowHoldsTheClipboardFailsAndCutRemovesNothing)
{
    Start({Tyx("lamp.tyx", TwoLeos())});
    ASSERT_TRUE(Select(LeoEntry(1)));
    ASSERT_TRUE(Enabled(ID_EDIT_CUT));
    {
        // The form's window keeps the clipboard open, so the copy and the copy inside the cut both
        // fail.
        HeldClipboard held(Form()->GetSafeHwnd());
        ASSERT_TRUE(held.Held());
        // One queued answer for each of the two failure boxes.
        prompts.AnswerMessageBox(IDOK);
        prompts.AnswerMessageBox(IDOK);
        ASSERT_TRUE(Click(ID_EDIT_COPY));
        ASSERT_TRUE(Click(ID_EDIT_CUT));
    }
    ASSERT_EQ(prompts.MessageBoxes().size(), 2u);
    for (const auto& box : prompts.MessageBoxes()) EXPECT_EQ(box.text, u"Error: Copy to clipboard failed");
    // The cut stops at its failed copy, so both objects stay and no step is recorded.
    EXPECT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 2u);
    EXPECT_EQ(UndoSteps(), 0u);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // Once the clipboard is free again, Cut copies and then removes.
    ASSERT_TRUE(Click(ID_EDIT_CUT));
    EXPECT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 1u);
    EXPECT_FALSE(ClipboardBytes(Format(kKindLightEmittingObj)).empty());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ClipboardTest, ACopyWhoseSaveFailsIsReportedAndCutKeepsTheObject)
{
    Start();
    // Must come before Open so the opened document is a HookedEditorDoc; otherwise the cast gives
    // null.
    UseHookedDocuments();
    auto* doc = dynamic_cast<HookedEditorDoc*>(Open(Tyx("lamp.tyx", TwoLeos())));
    ASSERT_NE(doc, nullptr);
    // Every IPersistStorage::Save in this document now fails as if the medium were full, so saving
    // the object for the clipboard fails.
    doc->hook->FailMethod("IPersistStorage::Save", STG_E_MEDIUMFULL);
    ASSERT_TRUE(Select(LeoEntry(1)));
    prompts.AnswerMessageBox(IDOK);
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(Click(ID_EDIT_COPY));
    ASSERT_TRUE(Click(ID_EDIT_CUT));
    ASSERT_EQ(prompts.MessageBoxes().size(), 2u);
    for (const auto& box : prompts.MessageBoxes()) EXPECT_EQ(box.text, u"Error: Copy to clipboard failed");
    EXPECT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 2u);
    EXPECT_EQ(UndoSteps(), 0u);
    // What was on the clipboard stays.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    // No LightEmittingObj block was left behind by the failed save.
    EXPECT_FALSE(IsClipboardFormatAvailable(Format(kKindLightEmittingObj)));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ClipboardTest, OnALightEmittingObjTheLampDataIsPastedBeforeThePhotometricObj)
{
    Start({Tyx("lamp.tyx", TwoLeos())});
    ASSERT_TRUE(CopyEntry(LeoEntry(1)->LampDataViews()[0].get()));
    const Bytes lamp = ClipboardBytes(Format(kKindLampData));
    ASSERT_TRUE(CopyEntry(LeoEntry(1)->GetPhotometricObjView()));
    const Bytes photometric = ClipboardBytes(Format(kKindPhotometricObj));
    // Both formats at once, with the PhotometricObj listed first.
    PutOnClipboard({{Format(kKindPhotometricObj), photometric}, {Format(kKindLampData), lamp}});
    // The first object's PhotometricObj entry and holder, kept to compare after each paste.
    CTYXViewHolder* entry = LeoEntry(0)->GetPhotometricObjView();
    CTYXHolder* photometricHolder = entry->GetHolder();

    ASSERT_TRUE(Select(LeoEntry(0)));
    ASSERT_TRUE(Click(ID_EDIT_PASTE));
    EXPECT_EQ(LampCount(0), 2u);
    // With both formats present, only the LampData is pasted, and the PhotometricObj holder is
    // still the old one.
    EXPECT_EQ(LeoEntry(0)->GetPhotometricObjView()->GetHolder(), photometricHolder);
    EXPECT_EQ(UndoSteps(), 1u);

    // With the PhotometricObj alone it replaces the one there, in its entry.
    PutOnClipboard({{Format(kKindPhotometricObj), photometric}});
    ASSERT_TRUE(Select(LeoEntry(0)));
    ASSERT_TRUE(Click(ID_EDIT_PASTE));
    EXPECT_EQ(LampCount(0), 2u);
    // Replacing keeps the same entry but puts a new holder in it.
    EXPECT_EQ(LeoEntry(0)->GetPhotometricObjView(), entry);
    EXPECT_NE(entry->GetHolder(), photometricHolder);
    // The pasted PhotometricObj is the one copied from the second LightEmittingObj.
    EXPECT_EQ(ModelOf(Doc()).dataItems[0].lightEmitting[0].photometric->name, u"dist second");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    // Undo puts the old holder back into the same entry.
    EXPECT_EQ(entry->GetHolder(), photometricHolder);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
