// The DataItem's Geometry page's template and commands: the unit label of
// every coordinate edit, the component commands against a holder, and the
// model load under the command manager's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/pages/data_item_geometry.h"
#include "Tools/TYXEditor/res/dialogs/DataItemGeometry.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/command_manager.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/win/clock.h"
#include "platform/win/text.h"

namespace {

// Linear search by control ID, returning the first match or null when the template has no such
// control.
const ui::DialogControl* ControlOf(const ui::DialogResource& dialog, int id)
{
    for (const ui::DialogControl& c : dialog.controls)
        if (c.id == id) return &c;
    return nullptr;
}

TEST(DataItemGeometryTemplate, EveryCoordinateEditHasItsUnitRightOfIt)
{
    const ui::DialogResource* dialog = ui::FindDialogResource(IDD_PROPPAGE_DATAITEM_GEOMETRY);
    ASSERT_NE(dialog, nullptr);
    // 55 controls in the template as it stands; adding or removing one changes this count.
    EXPECT_EQ(dialog->controls.size(), 55u);
    // One rectangle as it stands: the unit of the position's x.
    const ui::DialogControl* x = ControlOf(*dialog, IDC_GEOMETRY_POSITION_X);
    ASSERT_NE(x, nullptr);
    // The x edit of the position sits at 82,74 and is 40 by 14 dialog units, so its label is
    // expected at x 124, y 77.
    EXPECT_EQ(std::make_tuple(x->x, x->y, x->cx, x->cy), std::make_tuple(82, 74, 40, 14));
    // Each edit is followed by its label: 2 units after its right edge, on
    // its line, "m" for positions and sizes, "°" for rotations.
    for (int id = IDC_GEOMETRY_POSITION_X; id <= IDC_GEOMETRY_SIZE_M3D_Z; ++id) {
        // The loop relies on the edit IDs from position x to M3D size z being consecutive, three
        // per row, with each edit directly followed in the template by its label.
        SCOPED_TRACE(id);
        const ui::DialogControl* edit = ControlOf(*dialog, id);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->className, u"Edit");
        EXPECT_NE(edit->style & ES_AUTOHSCROLL, 0u);
        const auto it = std::find_if(dialog->controls.begin(), dialog->controls.end(),
                                     [&](const ui::DialogControl& c) { return &c == edit; });
        ASSERT_NE(std::next(it), dialog->controls.end());
        const ui::DialogControl& unit = *std::next(it);
        // Rows where row % 3 == 1, that is rows 1 and 4, must show degrees; every other row shows
        // metres.
        const int row = (id - IDC_GEOMETRY_POSITION_X) / 3;
        EXPECT_EQ(Utf16ToUtf8(unit.text), row % 3 == 1 ? "°" : "m");
        EXPECT_EQ(unit.className, u"Static");
        EXPECT_EQ(unit.x, edit->x + edit->cx + 2);
        EXPECT_EQ(unit.y, edit->y + 3);
        // Clear of the next edit of the row.
        if ((id - IDC_GEOMETRY_POSITION_X) % 3 < 2) {
            // Checked only for the first two edits of a row, since the z label has no edit after
            // it. For the edit at 82 the label must end before 143.
            EXPECT_LT(unit.x + unit.cx, edit->x + 61);
        }
    }
}

class GeometryCommandTest : public ::testing::Test {
protected:
    // Position 1,2,3, rotation 10,20,30 and size 0.1,0.2,0.3 all differ from the 7.5 the tests
    // write, so every change is visible.
    void SetUp() override
    {
        luminaire::DataItemModel model;
        model.type = 1;
        model.position = {1, 2, 3};
        model.rotation = {10, 20, 30};
        model.size = {0.1, 0.2, 0.3};
        ComPtr<IUnknown> object;
        ASSERT_EQ(luminaire::CreateDataItem(model, IID_IUnknown, object.ReleaseAndGetVoidAddressOf()), S_OK);
        hook = std::make_unique<luminaire::testing::Hook>(object);
        ASSERT_EQ(holder.SetObject(hook->Unknown()), S_OK);
    }
    std::u16string ModelFile()
    {
        // Writes a three-byte file into the temporary directory for the load command to open.
        const std::u16string path = dir.File("shape.m3d");
        std::ofstream(Utf16ToUtf8(path), std::ios::binary) << "M3D";
        return path;
    }
    template <class C>
    std::unique_ptr<C> Component(double value, MemberBit member, LONG axis)
    {
        auto command = std::make_unique<C>();
        // The init result is checked with EXPECT so the command is still returned to the caller
        // when init fails.
        EXPECT_EQ(command->InitCommandWithParam(&holder, value, static_cast<LONG>(member), axis, 1000), S_OK);
        return command;
    }
    std::unique_ptr<CCmdFor3dModelDataItem> Load(const std::u16string& path)
    {
        auto command = std::make_unique<CCmdFor3dModelDataItem>();
        // A load has no axis, so 0 is passed.
        EXPECT_EQ(command->InitCommand(&holder, path, static_cast<LONG>(kDataItemM3DFile), 0), S_OK);
        return command;
    }

    ui::testing::TempDir dir;
    std::unique_ptr<luminaire::testing::Hook> hook;
    CTYXHolderDataItem holder;
};

TEST_F(GeometryCommandTest, EachComponentCommandSwapsOneComponentOnly)
{
    const MemberBit members[] = {kDataItemPosition,    kDataItemRotation,    kDataItemSize,
                                 kDataItemPositionM3D, kDataItemRotationM3D, kDataItemSizeM3D};
    for (MemberBit member : members) {
        for (LONG axis : {kAxisX, kAxisY, kAxisZ}) {
            SCOPED_TRACE(std::to_string(member) + " axis " + std::to_string(axis));
            const TYX_VECTOR3 before = holder.GetVector(member);
            std::unique_ptr<CCommand> command;
            // Position, rotation and size go through the template command, the M3D members through
            // CCmdFor3DDataItem.
            if (member == kDataItemPosition || member == kDataItemRotation || member == kDataItemSize)
                command = Component<CCmdFor3DData<CTYXHolderDataItem*>>(7.5, member, axis);
            else
                command = Component<CCmdFor3DDataItem>(7.5, member, axis);
            ASSERT_EQ(command->Do(), S_OK);
            const TYX_VECTOR3 after = holder.GetVector(member);
            EXPECT_EQ(after.x, axis == kAxisX ? 7.5 : before.x);
            EXPECT_EQ(after.y, axis == kAxisY ? 7.5 : before.y);
            EXPECT_EQ(after.z, axis == kAxisZ ? 7.5 : before.z);
            ASSERT_EQ(command->Undo(), S_OK);
            const TYX_VECTOR3 back = holder.GetVector(member);
            EXPECT_EQ(std::make_tuple(back.x, back.y, back.z), std::make_tuple(before.x, before.y, before.z));
        }
    }
    // A bit the command does not own, or no axis, is refused.
    EXPECT_EQ(Component<CCmdFor3DData<CTYXHolderDataItem*>>(1, kDataItemSizeM3D, kAxisX)->Do(), E_INVALIDARG);
    // The template command refuses an M3D bit, the M3D command refuses a plain bit, and axis 3
    // lies outside x, y and z. None of them writes, so size x keeps 0.1.
    EXPECT_EQ(Component<CCmdFor3DDataItem>(1, kDataItemSize, kAxisX)->Do(), E_INVALIDARG);
    EXPECT_EQ(Component<CCmdFor3DDataItem>(1, kDataItemSizeM3D, 3)->Do(), E_INVALIDARG);
    EXPECT_EQ(holder.GetSize().x, 0.1);
}

TEST_F(GeometryCommandTest, TheAxisSeparatesInversesAndMerges)
{
    CTYXCommandManager manager;
    {
        // The fixed clock puts all three executes in one merge window, so only the axis keeps them
        // apart.
        ScopedTickCount clock(10000);
        ASSERT_EQ(manager.Execute(Component<CCmdFor3DData<CTYXHolderDataItem*>>(5, kDataItemPosition, kAxisX)),
                  S_OK);
        // y within the window is a step of its own.
        ASSERT_EQ(manager.Execute(Component<CCmdFor3DData<CTYXHolderDataItem*>>(6, kDataItemPosition, kAxisY)),
                  S_OK);
        EXPECT_EQ(manager.GetCount(), 2u);
        // Setting y back to 2 is the inverse of the y step.
        ASSERT_EQ(manager.Execute(Component<CCmdFor3DData<CTYXHolderDataItem*>>(2, kDataItemPosition, kAxisY)),
                  S_OK);
        // Position y was 2 before the y step, so setting it back to 2 undoes that step. The count
        // stays 2, the position drops to 0 and x keeps 5.
        EXPECT_EQ(manager.GetCurrentPosition(), 0);
        EXPECT_EQ(holder.GetPosition().y, 2);
        EXPECT_EQ(holder.GetPosition().x, 5);
    }
    const auto x = Component<CCmdFor3DData<CTYXHolderDataItem*>>(1, kDataItemPosition, kAxisX);
    const auto z = Component<CCmdFor3DData<CTYXHolderDataItem*>>(1, kDataItemPosition, kAxisZ);
    const auto modelX = Component<CCmdFor3DDataItem>(1, kDataItemPosition, kAxisX);
    // Different axes give E_FAIL, a command of another class E_INVALIDARG.
    EXPECT_EQ(x->IsSameValue(z.get()), E_FAIL);
    EXPECT_EQ(x->IsSameValue(modelX.get()), E_INVALIDARG);
    EXPECT_EQ(x->GetCommandClassName(), u"CCmdFor3DData");
    EXPECT_EQ(modelX->GetCommandClassName(), u"CCmdFor3DDataItem");
}

TEST_F(GeometryCommandTest, AModelLoadIsABarrierAndLoadingTheSameFileIsANewStep)
{
    const std::u16string path = ModelFile();
    CTYXCommandManager manager;
    ASSERT_EQ(manager.Execute(Component<CCmdFor3DData<CTYXHolderDataItem*>>(9, kDataItemSize, kAxisZ)), S_OK);
    // After the load the manager cannot undo: the size change before it is out of reach and size z
    // stays 9.
    ASSERT_EQ(manager.Execute(Load(path)), S_OK);
    EXPECT_EQ(holder.GetHasM3D(), 1);
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_EQ(manager.Undo(), E_FAIL);
    EXPECT_EQ(holder.GetSize().z, 9);

    // The same path again loads again: a new step, not an undo of the last.
    ASSERT_EQ(manager.Execute(Load(path)), S_OK);
    // Both loads and the size edit stay in the list, three commands, with the newest load at
    // position 2.
    EXPECT_EQ(manager.GetCount(), 3u);
    EXPECT_EQ(manager.GetCurrentPosition(), 2);
    const auto first = Load(path);
    const auto second = Load(path);
    EXPECT_EQ(first->IsSameValue(second.get()), E_FAIL);
    EXPECT_EQ(first->CanMerge(second.get()), E_FAIL);

    // An edit after the load undoes back to the load and no further.
    ASSERT_EQ(manager.Execute(Component<CCmdFor3DDataItem>(4, kDataItemPositionM3D, kAxisY)), S_OK);
    // Undo stops at the load: position M3D y returns to 0 and nothing before the load can be
    // undone.
    ASSERT_TRUE(manager.CanUndo());
    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(holder.GetPositionM3D().y, 0);
    EXPECT_FALSE(manager.CanUndo());

    // A file that is not there fails and leaves no step.
    EXPECT_NE(manager.Execute(Load(dir.File("none.m3d"))), S_OK);
    // A missing file makes Execute fail without adding a step, so the count stays at 3.
    EXPECT_EQ(manager.GetCount(), 3u);
}

}  // namespace
