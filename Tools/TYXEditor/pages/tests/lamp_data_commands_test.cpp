// The LampData value commands against a holder over a real lamp object, run
// through the document's command manager as the pages run them: each Do,
// undo and redo, the inverse a later command is taken for, and what the lamp
// holds afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/pages/lamp_data_commands.h"
#include "Tools/TYXEditor/shell/command_manager.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"

namespace {

using Bit = LampDataMemberBit;

// Holds a lamp object made from a model, the holder set over it, and a command manager of its own,
// so each test starts with an empty history. Members are destroyed in reverse order, so the
// manager and its commands go before the holder they point at.
struct Lamp {
    explicit Lamp(luminaire::LampDataModel model)
    {
        // Both steps must give S_OK. Every read and write the tests make goes through the holder
        // to this object.
        EXPECT_EQ(luminaire::CreateLampData(model, IID_ILampData, object.ReleaseAndGetVoidAddressOf()), S_OK);
        EXPECT_EQ(holder.SetObject(object.Get()), S_OK);
    }
    std::vector<TYX_SPECTRUM_VALUE> Points() const
    {
        std::vector<TYX_SPECTRUM_VALUE> points;
        // A failed read gives an empty vector, so a size check then sees 0 rather than a partly
        // filled list.
        return holder.GetSpectrumArray(points) == S_OK ? points : std::vector<TYX_SPECTRUM_VALUE>{};
    }
    bool HasSpectrum() const
    {
        std::u16string text;
        // A lamp counts as having a spectrum when its text can be read. Only the result code
        // matters; the text is dropped.
        return holder.GetSpectrumText(text) == S_OK;
    }
    std::vector<TYX_LLMF> Rows() const
    {
        std::vector<TYX_LLMF> rows;
        return holder.GetLLMFArray(rows) == S_OK ? rows : std::vector<TYX_LLMF>{};
    }
    ComPtr<ILampData> object;
    CTYXHolderLampData holder;
    CTYXCommandManager manager;
};

// A lamp with no spectrum and a colour temperature of 2700. The tests expect this 2700 to stay, or
// to come back, whenever no temperature can be computed.
luminaire::LampDataModel PlainLamp()
{
    luminaire::LampDataModel m;
    m.name = {{1033, u"T5"}};
    m.noLamps = 1;
    m.totalFlux = 1200;
    m.colorTemperature = 2700;
    m.lifetime = 20;
    return m;
}

// Builds a command that replaces the whole spectrum from lines of wavelength, tab and intensity.
// The manager runs it only after its holder and member are set.
std::unique_ptr<CCmdForStringLampData> Load(CTYXHolderLampData* holder, const std::u16string& text)
{
    auto command = std::make_unique<CCmdForStringLampData>();
    command->SetHolder(holder);
    command->SetValue(text);
    command->SetMemberId(static_cast<LONG>(Bit::SpectrumText));
    command->SetMergeWindow(-1);
    return command;
}

// A point command. Param -1 adds the point, or takes it away when the same point is already there;
// a wavelength as param names the point to change.
std::unique_ptr<CCmdForSpectrumValueLampData> Point(CTYXHolderLampData* holder, TYX_SPECTRUM_VALUE value, LONG param)
{
    auto command = std::make_unique<CCmdForSpectrumValueLampData>();
    command->InitCommandWithParam(holder, value, static_cast<LONG>(Bit::Spectrum), param, 0);
    return command;
}

// The maintenance-row counterpart of Point. Param -1.0 adds or removes a row, a burning time names
// the row to change, and -2.0 is refused with E_FAIL.
std::unique_ptr<CCmdForLLMFValueLampData> Row(CTYXHolderLampData* holder, TYX_LLMF value, double param)
{
    auto command = std::make_unique<CCmdForLLMFValueLampData>();
    command->InitCommandWithParam(holder, value, static_cast<LONG>(Bit::LLMF), param, 0);
    return command;
}

// Seven lit points, enough to compute a temperature. The tests check only that the result is above
// 1000 and differs from 2700.
const char16_t* const kWarmWhite = u"400\t0.100000\r\n450\t0.600000\r\n500\t0.300000\r\n550\t0.500000\r\n"
                                   u"600\t0.900000\r\n650\t0.800000\r\n700\t0.400000\r\n";

TEST(LampDataCommands, TheFirstSpectrumLoadIsUndoneByTakingTheSpectrumAwayWithItsTemperature)
{
    Lamp lamp(PlainLamp());
    ASSERT_FALSE(lamp.HasSpectrum());
    ASSERT_EQ(lamp.manager.Execute(Load(&lamp.holder, kWarmWhite)), S_OK);
    EXPECT_EQ(lamp.Points().size(), 7u);
    // Kept so that redo and the later undo can be checked to give exactly this value.
    const LONG computed = lamp.holder.GetColorTemperature();
    EXPECT_NE(computed, 2700);
    EXPECT_GT(computed, 1000);

    ASSERT_TRUE(lamp.manager.CanUndo());
    ASSERT_EQ(lamp.manager.Undo(), S_OK);
    EXPECT_FALSE(lamp.HasSpectrum());
    EXPECT_EQ(lamp.holder.GetColorTemperature(), 2700);

    ASSERT_EQ(lamp.manager.Redo(), S_OK);
    EXPECT_EQ(lamp.Points().size(), 7u);
    EXPECT_EQ(lamp.holder.GetColorTemperature(), computed);

    // A second load over it: its undo puts the first spectrum back.
    ASSERT_EQ(lamp.manager.Execute(Load(&lamp.holder, u"500\t1\r\n550\t1\r\n600\t1\r\n")), S_OK);
    // The three-point text replaces all seven points rather than joining them.
    EXPECT_EQ(lamp.Points().size(), 3u);
    ASSERT_EQ(lamp.manager.Undo(), S_OK);
    // Undoing the second load brings back the seven points and the temperature computed from them.
    EXPECT_EQ(lamp.Points().size(), 7u);
    EXPECT_EQ(lamp.holder.GetColorTemperature(), computed);
}

TEST(LampDataCommands, ATextThatIsNoSpectrumChangesNothingAndUndoesNothing)
{
    Lamp lamp(PlainLamp());
    ASSERT_EQ(lamp.manager.Execute(Load(&lamp.holder, kWarmWhite)), S_OK);
    // The empty text would look like the undo of the first load; two lines
    // are too few points.
    for (const char16_t* text : {u"", u"500\t1\r\n550\t1\r\n", u"no numbers"}) {
        // Each refused text returns an error code, keeps the seven points and adds no step. The
        // count stays 1 and the first load stays current at position 0.
        EXPECT_NE(lamp.manager.Execute(Load(&lamp.holder, text)), S_OK);
        EXPECT_EQ(lamp.Points().size(), 7u);
        EXPECT_EQ(lamp.manager.GetCount(), 1u);
        EXPECT_EQ(lamp.manager.GetCurrentPosition(), 0);
    }
}

TEST(LampDataCommands, ASpectrumPointMovesTheColourTemperatureAlongAndUndoRestoresItExactly)
{
    Lamp lamp(PlainLamp());
    // Points one by one: fewer than three leave the temperature as it is.
    ASSERT_EQ(lamp.manager.Execute(Point(&lamp.holder, {450, 0.6}, -1)), S_OK);
    ASSERT_EQ(lamp.manager.Execute(Point(&lamp.holder, {550, 0.5}, -1)), S_OK);
    // Two points give no temperature, so the model's 2700 stands.
    EXPECT_EQ(lamp.holder.GetColorTemperature(), 2700);
    ASSERT_EQ(lamp.manager.Execute(Point(&lamp.holder, {650, 0.9}, -1)), S_OK);
    // The third point makes a temperature computable, so the value now differs from 2700.
    const LONG three = lamp.holder.GetColorTemperature();
    EXPECT_NE(three, 2700);

    // The user sets a temperature of their own; a changed intensity moves
    // it, and the undo gives back the user's.
    lamp.holder.SetColorTemperature(3100);
    // Param 550 gives the point at 550 the intensity 1.0. Index 1 is that point because the points
    // went in as 450, 550, 650.
    ASSERT_EQ(lamp.manager.Execute(Point(&lamp.holder, {550, 1.0}, 550)), S_OK);
    EXPECT_EQ(lamp.Points()[1], (TYX_SPECTRUM_VALUE{550, 1.0}));
    const LONG changed = lamp.holder.GetColorTemperature();
    // The changed intensity recomputes the temperature over the 3100 set directly on the holder.
    EXPECT_NE(changed, 3100);
    ASSERT_EQ(lamp.manager.Undo(), S_OK);
    EXPECT_EQ(lamp.Points()[1], (TYX_SPECTRUM_VALUE{550, 0.5}));
    // Undo gives back the 3100 set directly, not the temperature computed before it.
    EXPECT_EQ(lamp.holder.GetColorTemperature(), 3100);
    ASSERT_EQ(lamp.manager.Redo(), S_OK);
    EXPECT_EQ(lamp.holder.GetColorTemperature(), changed);

    // A moved wavelength keeps its intensity and moves back.
    ASSERT_EQ(lamp.manager.Execute(Point(&lamp.holder, {555, 1.0}, 550)), S_OK);
    EXPECT_EQ(lamp.Points()[1], (TYX_SPECTRUM_VALUE{555, 1.0}));
    ASSERT_EQ(lamp.manager.Undo(), S_OK);
    EXPECT_EQ(lamp.Points()[1], (TYX_SPECTRUM_VALUE{550, 1.0}));

    // Deleting a point is the inverse of the add before it when nothing came
    // between: the manager undoes the add.
    ASSERT_EQ(lamp.manager.Execute(Point(&lamp.holder, {700, 0.2}, -1)), S_OK);
    const std::size_t steps = lamp.manager.GetCount();
    // The same point with -1 again removes it. The manager counts this as undoing the add, so the
    // count keeps its value from after the add and the add waits for redo.
    ASSERT_EQ(lamp.manager.Execute(Point(&lamp.holder, {700, 0.2}, -1)), S_OK);
    EXPECT_EQ(lamp.Points().size(), 3u);
    EXPECT_EQ(lamp.manager.GetCount(), steps);
    EXPECT_TRUE(lamp.manager.CanRedo());

    // A point the lamp lacks cannot be changed.
    EXPECT_EQ(lamp.manager.Execute(Point(&lamp.holder, {600, 0.5}, 601)), E_INVALIDARG);
}

TEST(LampDataCommands, ASpectrumThatGivesNoTemperatureLeavesTheLampItsOwn)
{
    // Points without light, one by one: the lamp keeps its 2700 K at every
    // step and through every undo.
    Lamp points(PlainLamp());
    // Every intensity is zero, so even three points give no temperature.
    for (LONG wavelength : {450, 550, 650}) {
        ASSERT_EQ(points.manager.Execute(Point(&points.holder, {wavelength, 0}, -1)), S_OK) << wavelength;
        EXPECT_EQ(points.holder.GetColorTemperature(), 2700) << wavelength;
    }
    while (points.manager.CanUndo()) {
        ASSERT_EQ(points.manager.Undo(), S_OK);
        EXPECT_EQ(points.holder.GetColorTemperature(), 2700);
    }

    // Loaded texts: one without light keeps the lamp's temperature; undoing
    // the spectrum loaded over it gives that temperature back, not the one
    // computed from the loaded spectrum.
    Lamp loads(PlainLamp());
    const char16_t* const dark = u"450\t0\r\n550\t0\r\n650\t0\r\n";
    ASSERT_EQ(loads.manager.Execute(Load(&loads.holder, dark)), S_OK);
    EXPECT_EQ(loads.Points().size(), 3u);
    // A dark load also keeps 2700.
    EXPECT_EQ(loads.holder.GetColorTemperature(), 2700);
    ASSERT_EQ(loads.manager.Execute(Load(&loads.holder, kWarmWhite)), S_OK);
    const LONG computed = loads.holder.GetColorTemperature();
    EXPECT_GT(computed, 1000);
    EXPECT_NE(computed, 2700);
    // Undo restores both the three dark points and 2700.
    ASSERT_EQ(loads.manager.Undo(), S_OK);
    EXPECT_EQ(loads.Points().size(), 3u);
    EXPECT_EQ(loads.holder.GetColorTemperature(), 2700);
    ASSERT_EQ(loads.manager.Redo(), S_OK);
    EXPECT_EQ(loads.holder.GetColorTemperature(), computed);
    // A dark one loaded over the lit one keeps the computed temperature.
    ASSERT_EQ(loads.manager.Execute(Load(&loads.holder, u"500\t0\r\n600\t0\r\n700\t0\r\n")), S_OK);
    // A dark spectrum computes nothing, so the temperature from the lit spectrum stays.
    EXPECT_EQ(loads.holder.GetColorTemperature(), computed);
}

TEST(LampDataCommands, ASpectrumGivesATemperatureOnlyWhereOneCanBeComputed)
{
    struct Case {
        const char* name;
        std::vector<LONG> wavelengths;
        std::vector<double> values;
        bool gives;
    };
    const Case cases[] = {
        {"no points", {}, {}, false},
        {"two points", {500, 600}, {1, 1}, false},
        {"no light", {450, 550, 650}, {0, 0, 0}, false},
        {"even light", {400, 500, 600, 700}, {1, 1, 1, 1}, true},
    };
    for (const Case& c : cases) {
        // Only the last case has light at three or more points, so only it gives a value.
        const std::optional<LONG> kelvin = SpectrumColorTemperature(c.wavelengths, c.values);
        EXPECT_EQ(kelvin.has_value(), c.gives) << c.name;
        // Any value given must be positive. value_or(1) lets the cases without a value pass this
        // check.
        EXPECT_GT(kelvin.value_or(1), 0) << c.name;
    }
}

TEST(LampDataCommands, AMaintenanceRowIsFoundByItsExactBurningTime)
{
    luminaire::LampDataModel model = PlainLamp();
    // 1000.1234 has four decimals, so the row can only be found by its exact burning time.
    model.burningTimes = std::vector<double>{1000.1234, 2000};
    model.lumenMaintenanceFactors = std::vector<double>{0.95, 0.9};
    model.survivalFactors = std::vector<double>{0.99, 0.97};
    Lamp lamp(model);

    // A param equal to the row's time changes that row's factors in place.
    ASSERT_EQ(lamp.manager.Execute(Row(&lamp.holder, {1000.1234, 0.8, 0.99}, 1000.1234)), S_OK);
    EXPECT_EQ(lamp.Rows()[0], (TYX_LLMF{1000.1234, 0.8, 0.99}));
    // A new time with the old one as param moves the row to 1500.
    ASSERT_EQ(lamp.manager.Execute(Row(&lamp.holder, {1500, 0.8, 0.99}, 1000.1234)), S_OK);
    EXPECT_EQ(lamp.Rows()[0].burningTime, 1500);
    ASSERT_EQ(lamp.manager.Undo(), S_OK);
    EXPECT_EQ(lamp.Rows()[0].burningTime, 1000.1234);

    // Passing the first row unchanged with -1.0 removes it and leaves one row. Undo puts back 0.8,
    // the factor the earlier change set.
    ASSERT_EQ(lamp.manager.Execute(Row(&lamp.holder, lamp.Rows()[0], -1.0)), S_OK);
    ASSERT_EQ(lamp.Rows().size(), 1u);
    ASSERT_EQ(lamp.manager.Undo(), S_OK);
    EXPECT_EQ(lamp.Rows()[0], (TYX_LLMF{1000.1234, 0.8, 0.99}));

    // The time rounded as the table shows it is no row of the lamp.
    EXPECT_EQ(lamp.manager.Execute(Row(&lamp.holder, {1000.123, 0.5, 0.5}, 1000.123)), E_INVALIDARG);
    // -2.0 is neither -1 nor a burning time, and it fails with E_FAIL. A time with no row fails
    // with E_INVALIDARG instead.
    EXPECT_EQ(lamp.manager.Execute(Row(&lamp.holder, {1, 0.5, 0.5}, -2.0)), E_FAIL);
}

TEST(LampDataCommands, EachMemberOfTheNumberCommandsIsExchangedAndPutBack)
{
    struct Case {
        MemberBit bit;
        double value;
        // Captureless lambdas convert to this plain function pointer, so the long and double
        // tables share one Case type.
        double (*read)(const CTYXHolderLampData&);
    };
    const Case longs[] = {
        {Bit::NoLamps, 3, [](const CTYXHolderLampData& h) { return double(h.GetNoLamps()); }},
        {Bit::ColorIndex, 2, [](const CTYXHolderLampData& h) { return double(h.GetColorIndex()); }},
        {Bit::Dimmable, 1, [](const CTYXHolderLampData& h) { return double(h.GetDimmable()); }},
        {Bit::ColorTemperature, 4000, [](const CTYXHolderLampData& h) { return double(h.GetColorTemperature()); }},
    };
    const Case doubles[] = {
        {Bit::CorrectionFactor, 0.9, [](const CTYXHolderLampData& h) { return h.GetCorrectionFactor(); }},
        {Bit::TotalLoad, 28, [](const CTYXHolderLampData& h) { return h.GetTotalLoad(); }},
        {Bit::LampLoad, 14, [](const CTYXHolderLampData& h) { return h.GetLampLoad(); }},
        {Bit::TotalFlux, 2400, [](const CTYXHolderLampData& h) { return h.GetTotalFlux(); }},
        {Bit::Lifetime, 50, [](const CTYXHolderLampData& h) { return h.GetLifetime(); }},
    };
    Lamp lamp(PlainLamp());
    // Reads the member, runs the command and checks the new value, then undoes and checks that the
    // old value is back.
    auto check = [&](const Case& c, std::unique_ptr<CCommand> command) {
        const double before = c.read(lamp.holder);
        ASSERT_EQ(lamp.manager.Execute(std::move(command)), S_OK) << c.bit;
        EXPECT_EQ(c.read(lamp.holder), c.value) << c.bit;
        ASSERT_EQ(lamp.manager.Undo(), S_OK) << c.bit;
        EXPECT_EQ(c.read(lamp.holder), before) << c.bit;
    };
    for (const Case& c : longs) {
        auto command = std::make_unique<CCmdForLongLampData>();
        // The values in the longs table are whole numbers, so the cast to LONG loses nothing.
        command->InitCommand(&lamp.holder, static_cast<LONG>(c.value), static_cast<LONG>(c.bit), -1);
        check(c, std::move(command));
    }
    for (const Case& c : doubles) {
        auto command = std::make_unique<CCmdForDoubleLampData>();
        command->InitCommand(&lamp.holder, c.value, static_cast<LONG>(c.bit), -1);
        check(c, std::move(command));
    }
    auto other = std::make_unique<CCmdForLongLampData>();
    other->InitCommand(&lamp.holder, 1, static_cast<LONG>(Bit::Name), -1);
    // Name is not a number member, so a long command for it is refused with E_INVALIDARG.
    EXPECT_EQ(lamp.manager.Execute(std::move(other)), E_INVALIDARG);
}

}  // namespace
