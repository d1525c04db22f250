// The text, language and user-property commands against real holders and
// luminaire objects: per kind, a text set, undone and redone, merged within
// the window and not across languages; languages added as history barriers;
// user properties added, refused under a name taken in another letter case,
// removed, their texts and languages, for the DataItem and the Product alike.
// Ownership of what leaves a holder shows under the sanitizers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/pages/text_commands.h"
#include "Tools/TYXEditor/shell/command_manager.h"
#include "Tools/TYXEditor/shell/tests/command_fixture.h"
#include "platform/win/clock.h"

using namespace cmd_testing;

namespace {

// The text product carries texts in exactly these two languages, so 1036, used below, is a
// language none of the holders has until a test adds it.
constexpr LANGID kEnglish = 1033;
constexpr LANGID kGerman = 1031;

// Casts each UTF-16 unit to char. This only gives readable results for the ASCII strings these
// tests compare, because non-ASCII units do not survive the conversion.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The small product with texts in English and German on every kind, and a
// user property "Color" on the Product and on the luminaire DataItem.
luminaire::ProductModel TextProduct()
{
    // Builds on SmallProduct, whose dataItems[0], its first lightEmitting and that one's first
    // lampData must exist, since they are indexed here without checks.
    luminaire::ProductModel m = SmallProduct();
    // Every text is "en" or "de", so a read shows which language record it came from, and undo
    // checks can expect exactly these two strings back.
    const luminaire::Texts two = {{kEnglish, u"en"}, {kGerman, u"de"}};
    m.description = two;
    m.extraRef = two;
    luminaire::DataItemModel& item = m.dataItems[0];
    item.description = two;
    item.orderNo = two;
    item.lightEmitting[0].displayName = two;
    item.lightEmitting[0].lampData[0].name = two;
    item.lightEmitting[0].lampData[0].color = two;
    // The same property is given by value to both the Product and the DataItem. The two holders
    // end up with separate properties of one name, and the user-property tests rely on an edit to
    // one leaving the other untouched.
    const luminaire::UserProperty color{u"Color", {{kEnglish, u"Colour", u"red"}}};
    m.userProperties = {color};
    item.userProperties = {color};
    return m;
}

// One text of one kind: how a command for it is made and how the holder's
// text is read back.
struct TextCase {
    // name labels the SCOPED_TRACE. member is cast to LONG and passed back into make, so one
    // lambda can serve several members of a holder kind, as the two LampData cases do.
    const char* name;
    MemberBit member;
    // make only builds the command and does not run it; read reads the holder's current text in a
    // language, independently of any command.
    std::function<std::unique_ptr<CCommand>(CommandDocument&, const std::u16string&, LONG, LANGID)> make;
    std::function<std::u16string(CommandDocument&, LANGID)> read;
};

// Creates a text command of type C bound to the holder. A failed init is recorded through
// EXPECT_EQ rather than returned, so the caller still gets a command back and the test continues.
template <class C, class H>
std::unique_ptr<C> MakeText(H* holder, const std::u16string& text, LONG member, LANGID language)
{
    auto command = std::make_unique<C>();
    EXPECT_EQ(command->InitCommandWithParam(holder, text, member, language, 1000), S_OK);
    return command;
}

// Reads the text at a fixed index of the holder's record for a language. When the holder has no
// such record it returns the marker "<no language>", so a missing language shows up as a readable
// mismatch instead of a null dereference.
template <class H>
std::u16string TextAt(const H& holder, int index, LANGID language)
{
    const auto* record = holder.FindText(language);
    return record ? record->GetTextAt(index) : u"<no language>";
}

// Dereferences the first lamp data of Main() without a null check; TextProduct gives Main() one.
CTYXHolderLampData& LampOf(CommandDocument& d) { return *d.Main().GetLampData(0); }

// Five cases across four holder kinds; the two LampData cases share a command type and differ only
// in member. The vector is rebuilt on every call, and each test makes a fresh document per case.
std::vector<TextCase> TextCases()
{
    return {
        {"DataItem OrderNo", kDataItemOrderNo,
         [](CommandDocument& d, const std::u16string& t, LONG m, LANGID l) {
             return MakeText<CCmdForTextInDataItem>(&d.Luminaire(), t, m, l);
         },
         [](CommandDocument& d, LANGID l) { return d.Luminaire().GetOrderNo(l); }},
        {"Product ExtraRef", kProductExtraRef,
         [](CommandDocument& d, const std::u16string& t, LONG m, LANGID l) {
             // The Product has no ExtraRef getter used here, so read goes through TextAt, index 7
             // of the Product's language record.
             return MakeText<CCmdForTextInProduct>(&d.Root(), t, m, l);
         },
         [](CommandDocument& d, LANGID l) { return TextAt(d.Root(), 7, l); }},
        {"LightEmittingObj display name", LightEmittingObjMemberBit::kDisplayName,
         [](CommandDocument& d, const std::u16string& t, LONG m, LANGID l) {
             return MakeText<CCmdForTextInLightEmittingObj>(&d.Main(), t, m, l);
         },
         [](CommandDocument& d, LANGID l) { return d.Main().GetDisplayNameText(l); }},
        {"LampData name", LampDataMemberBit::Name,
         [](CommandDocument& d, const std::u16string& t, LONG m, LANGID l) {
             return MakeText<CCmdForTextInLampData>(&LampOf(d), t, m, l);
         },
         [](CommandDocument& d, LANGID l) { return LampOf(d).GetNameText(l); }},
        {"LampData colour name", LampDataMemberBit::ColorText,
         [](CommandDocument& d, const std::u16string& t, LONG m, LANGID l) {
             return MakeText<CCmdForTextInLampData>(&LampOf(d), t, m, l);
         },
         [](CommandDocument& d, LANGID l) { return LampOf(d).GetColorText(l); }},
    };
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts

TEST(TextCommands, EachKindSetsItsTextInOneLanguageAndASecondDoPutsItBack)
{
    // Each case gets a new document, so one case's edits cannot leak into the next.
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.name);
        CommandDocument doc(TextProduct());
        // Writes German only; the English check that follows proves the command touched a single
        // language record.
        auto command = c.make(doc, u"new", static_cast<LONG>(c.member), kGerman);
        ASSERT_EQ(command->Do(), S_OK);
        EXPECT_EQ(Narrow(c.read(doc, kGerman)), "new");
        EXPECT_EQ(Narrow(c.read(doc, kEnglish)), "en");
        ASSERT_EQ(command->Undo(), S_OK);
        EXPECT_EQ(Narrow(c.read(doc, kGerman)), "de");
        // A second Do on the same object after Undo acts as redo, and the command stays undoable
        // afterwards.
        ASSERT_EQ(command->Do(), S_OK);
        EXPECT_EQ(Narrow(c.read(doc, kGerman)), "new");
        EXPECT_TRUE(command->IsUndoable());
    }
}

TEST(TextCommands, AMemberWithoutATextALanguageTheHolderLacksAndARefusedWriteChangeNothing)
{
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.name);
        CommandDocument doc(TextProduct());
        // The languages bit is no text of any kind.
        auto other = c.make(doc, u"x", 0x10, kEnglish);
        EXPECT_EQ(other->Do(), E_FAIL);
        // 1036 is among no holder's languages, so the write must fail rather than create a
        // language. Any failure code passes, and only the English text is then checked as
        // unchanged.
        auto missing = c.make(doc, u"x", static_cast<LONG>(c.member), 1036);
        EXPECT_NE(missing->Do(), S_OK);
        EXPECT_EQ(Narrow(c.read(doc, kEnglish)), "en");
    }
    CommandDocument doc(TextProduct());
    // The hook makes the holder's put_OrderNo return E_ACCESSDENIED, and the command must pass
    // that exact code through.
    doc.Hook().FailMethod("put_OrderNo", E_ACCESSDENIED);
    auto refused = MakeText<CCmdForTextInDataItem>(&doc.Luminaire(), u"new", kDataItemOrderNo, kEnglish);
    EXPECT_EQ(refused->Do(), E_ACCESSDENIED);
    // After the refusal the command still reports the value it was asked to write, while the
    // holder keeps "en".
    EXPECT_EQ(Narrow(refused->GetValue()), "new");
    EXPECT_EQ(Narrow(doc.Luminaire().GetOrderNo(kEnglish)), "en");
}

TEST(TextCommands, KeystrokesWithinTheWindowAreOneStepAndAnotherLanguageIsAnotherStep)
{
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.name);
        // The clock starts at 10000 ticks and moves only through Advance, so merging depends on
        // the advances below, not on real time.
        ScopedTickCount clock(10000);
        CommandDocument doc(TextProduct());
        CTYXCommandManager manager;
        const auto member = static_cast<LONG>(c.member);
        ASSERT_EQ(manager.Execute(c.make(doc, u"a", member, kEnglish)), S_OK);
        // 400 ticks later, "ab" for the same member and language is merged into the first step,
        // leaving a count of 1.
        clock.Advance(400);
        ASSERT_EQ(manager.Execute(c.make(doc, u"ab", member, kEnglish)), S_OK);
        EXPECT_EQ(manager.GetCount(), 1u);
        // The same text in the other language is neither merged nor an inverse.
        ASSERT_EQ(manager.Execute(c.make(doc, u"ab", member, kGerman)), S_OK);
        EXPECT_EQ(manager.GetCount(), 2u);
        // After 1500 ticks, "abc" is not merged with the German "ab" even though the language
        // matches, so the count becomes 3.
        clock.Advance(1500);
        ASSERT_EQ(manager.Execute(c.make(doc, u"abc", member, kGerman)), S_OK);
        EXPECT_EQ(manager.GetCount(), 3u);

        // The first undo takes "abc" back to "ab" and the second takes German back to "de". The
        // third takes the merged English step straight to "en", skipping "a", so one step undoes
        // both keystrokes.
        ASSERT_EQ(manager.Undo(), S_OK);
        ASSERT_EQ(manager.Undo(), S_OK);
        EXPECT_EQ(Narrow(c.read(doc, kGerman)), "de");
        ASSERT_EQ(manager.Undo(), S_OK);
        EXPECT_EQ(Narrow(c.read(doc, kEnglish)), "en");
        // Redo of the merged step yields its later value, "ab"; two more redos bring German back
        // to "abc".
        ASSERT_EQ(manager.Redo(), S_OK);
        EXPECT_EQ(Narrow(c.read(doc, kEnglish)), "ab");
        ASSERT_EQ(manager.Redo(), S_OK);
        ASSERT_EQ(manager.Redo(), S_OK);
        EXPECT_EQ(Narrow(c.read(doc, kGerman)), "abc");
    }
}

TEST(TextCommands, SameValueAndMergeNeedTheSameKindMemberAndLanguage)
{
    ScopedTickCount clock(10000);
    CommandDocument doc(TextProduct());
    auto base = MakeText<CCmdForTextInProduct>(&doc.Root(), u"t", kProductFamily, kEnglish);
    // IsSameValue needs the text to match as well, while CanMerge needs only the same kind, member
    // and language. A command of another class answers E_INVALIDARG on both, not E_FAIL.
    struct {
        const char* what;
        std::unique_ptr<CCommand> other;
        HRESULT same;
        HRESULT merge;
    } cases[] = {
        {"same everything", MakeText<CCmdForTextInProduct>(&doc.Root(), u"t", kProductFamily, kEnglish), S_OK, S_OK},
        {"other text", MakeText<CCmdForTextInProduct>(&doc.Root(), u"u", kProductFamily, kEnglish), E_FAIL, S_OK},
        {"other language", MakeText<CCmdForTextInProduct>(&doc.Root(), u"t", kProductFamily, kGerman), E_FAIL, E_FAIL},
        {"other member", MakeText<CCmdForTextInProduct>(&doc.Root(), u"t", kProductExtraRef, kEnglish), E_FAIL,
         E_FAIL},
        {"other kind", MakeText<CCmdForTextInDataItem>(&doc.Luminaire(), u"t", kDataItemDescription, kEnglish),
         E_INVALIDARG, E_INVALIDARG},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base->IsSameValue(c.other.get()), c.same);
        EXPECT_EQ(base->CanMerge(c.other.get()), c.merge);
    }
}

// ---------------------------------------------------------------------------
// Languages

namespace {

// make builds an addition, languages lists the holder's languages in the order it reports them,
// and read reads the text that the addition wrote.
struct LanguageCase {
    const char* name;
    // Makes the addition of French with one text; null when the kind lacks.
    std::function<std::unique_ptr<CCommand>(CommandDocument&, LANGID)> make;
    std::function<std::vector<LANGID>(CommandDocument&)> languages;
    std::function<std::u16string(CommandDocument&, LANGID)> read;
};

// Builds a record of type T in the given language with one text at index. The record is moved into
// the command, and SetDirection(TRUE) marks the command as an addition; the removals below use
// FALSE.
template <class C, class T, class H>
std::unique_ptr<CCommand> MakeAdd(H* holder, LANGID language, int index, const std::u16string& text)
{
    auto record = std::make_unique<T>();
    record->SetLanguage(language);
    record->SetTextAt(index, text);
    auto command = std::make_unique<C>();
    // A failed SetHolder is only recorded through EXPECT_EQ; the command is still returned.
    EXPECT_EQ(command->SetHolder(holder), S_OK);
    command->SetObject(std::move(record));
    command->SetDirection(TRUE);
    return command;
}

template <class H>
std::vector<LANGID> LanguagesOf(const H& holder)
{
    // Fills a fresh vector through GetLanguages, so the result holds exactly what the holder
    // reports, in its order.
    std::vector<LANGID> ids;
    holder.GetLanguages(ids);
    return ids;
}

// Each kind writes "order" at its own index, and read picks the getter for that index: 3 through
// GetOrderNo for the DataItem, 6 through TextAt for the Product, 0 as the display name, and 1 as
// the LampData colour text.
std::vector<LanguageCase> LanguageCases()
{
    return {
        {"DataItem",
         [](CommandDocument& d, LANGID l) {
             return MakeAdd<CCmdAddLanguageDataItem, CTextInDataItem>(&d.Luminaire(), l, 3, u"order");
         },
         [](CommandDocument& d) { return LanguagesOf(d.Luminaire()); },
         [](CommandDocument& d, LANGID l) { return d.Luminaire().GetOrderNo(l); }},
        {"Product",
         [](CommandDocument& d, LANGID l) {
             return MakeAdd<CCmdAddLanguageProduct, CTextInProduct>(&d.Root(), l, 6, u"order");
         },
         [](CommandDocument& d) { return LanguagesOf(d.Root()); },
         [](CommandDocument& d, LANGID l) { return TextAt(d.Root(), 6, l); }},
        {"LightEmittingObj",
         [](CommandDocument& d, LANGID l) {
             return MakeAdd<CCmdAddLanguageLightEmittingObj, CTextInLightEmittingObj>(&d.Main(), l, 0, u"order");
         },
         [](CommandDocument& d) { return LanguagesOf(d.Main()); },
         [](CommandDocument& d, LANGID l) { return d.Main().GetDisplayNameText(l); }},
        {"LampData",
         [](CommandDocument& d, LANGID l) {
             return MakeAdd<CCmdAddLanguageLampData, CTextInLampData>(&LampOf(d), l, 1, u"order");
         },
         [](CommandDocument& d) { return LanguagesOf(LampOf(d)); },
         [](CommandDocument& d, LANGID l) { return LampOf(d).GetColorText(l); }},
    };
}

}  // namespace

TEST(LanguageCommands, AnAddedLanguageIsABarrierThatKeepsEveryLaterStepUndoable)
{
    for (const LanguageCase& c : LanguageCases()) {
        SCOPED_TRACE(c.name);
        CommandDocument doc(TextProduct());
        CTYXCommandManager manager;
        // The addition reports itself as not undoable even before it runs; that is what makes it a
        // barrier in the manager.
        auto add = c.make(doc, 1036);
        EXPECT_FALSE(add->IsUndoable());
        ASSERT_EQ(manager.Execute(std::move(add)), S_OK);
        // The new language is expected after the existing German and English, in that order.
        EXPECT_EQ(c.languages(doc), (std::vector<LANGID>{kGerman, kEnglish, 1036}));
        EXPECT_EQ(Narrow(c.read(doc, 1036)), "order");
        // Nothing can take the language out: no undo is offered, and one
        // asked for fails without touching the history.
        EXPECT_FALSE(manager.CanUndo());
        EXPECT_EQ(manager.Undo(), E_FAIL);
        // The refused Undo leaves the position at 0, where Execute put it, and the holder still
        // has three languages.
        EXPECT_EQ(manager.GetCurrentPosition(), 0);
        EXPECT_EQ(c.languages(doc).size(), 3u);
        // The same addition again is a new command, refused by the holder,
        // and no inverse of the first.
        EXPECT_NE(manager.Execute(c.make(doc, 1036)), S_OK);
        // The refused Execute is not recorded, so the count stays 1.
        EXPECT_EQ(manager.GetCount(), 1u);
        EXPECT_EQ(c.languages(doc).size(), 3u);
    }
}

TEST(LanguageCommands, ARefusedAdditionKeepsItsTextObjectAndTheRemovalAlwaysFails)
{
    CommandDocument doc(TextProduct());
    auto add = MakeAdd<CCmdAddLanguageDataItem, CTextInDataItem>(&doc.Luminaire(), kGerman, 3, u"dup");
    // The dynamic_cast reaches GetObject and IsInModel on the concrete type; this relies on
    // MakeAdd having built exactly that type.
    auto* typed = dynamic_cast<CCmdAddLanguageDataItem*>(add.get());
    CTextInDataItem* record = typed->GetObject();
    // German already exists, so Do refuses with E_INVALIDARG. The command must still own the same
    // record, checked by pointer identity and by its text still being readable, and a freed record
    // would show under the sanitizers here.
    EXPECT_EQ(add->Do(), E_INVALIDARG);  // German is there
    EXPECT_FALSE(typed->IsInModel());
    EXPECT_EQ(typed->GetObject(), record);
    EXPECT_EQ(Narrow(record->GetTextAt(3)), "dup");
    EXPECT_EQ(Narrow(doc.Luminaire().GetOrderNo(kGerman)), "de");

    auto fresh = MakeAdd<CCmdAddLanguageDataItem, CTextInDataItem>(&doc.Luminaire(), 1036, 3, u"fr");
    ASSERT_EQ(fresh->Do(), S_OK);
    // Undo of an added language fails even when called directly on the command, and the language
    // stays: three in all.
    EXPECT_EQ(fresh->Undo(), E_FAIL);
    EXPECT_EQ(LanguagesOf(doc.Luminaire()).size(), 3u);
}

// ---------------------------------------------------------------------------
// User properties, for both holders

namespace {

// Hides the two holders' different getter shapes so one test body reads both alike. The DataItem
// fills an out parameter, while the Product returns the string.
template <class H>
struct PropHolder;
template <>
struct PropHolder<CTYXHolderDataItem> {
    static constexpr const char* name = "DataItem";
    static CTYXHolderDataItem& Of(CommandDocument& d) { return d.Luminaire(); }
    static std::u16string Display(const CTYXHolderDataItem& h, const std::u16string& n, LANGID l)
    {
        std::u16string out;
        h.GetUserPropDisplayName(out, n, l);
        return out;
    }
    static std::u16string Text(const CTYXHolderDataItem& h, const std::u16string& n, LANGID l)
    {
        std::u16string out;
        h.GetUserPropText(out, n, l);
        return out;
    }
};
template <>
struct PropHolder<CTYXHolderProduct> {
    static constexpr const char* name = "Product";
    static CTYXHolderProduct& Of(CommandDocument& d) { return d.Root(); }
    static std::u16string Display(const CTYXHolderProduct& h, const std::u16string& n, LANGID l)
    {
        return h.GetUserPropDisplayName(n, l);
    }
    static std::u16string Text(const CTYXHolderProduct& h, const std::u16string& n, LANGID l)
    {
        return h.GetUserPropText(n, l);
    }
};

// The property name is set after init, and the commands match it exactly: the tests below treat
// "color" as a different property from "Color".
template <class H>
std::unique_ptr<CCmdForTextInUserProp<H>> MakePropText(H& holder, const std::u16string& name, MemberBit member,
                                                        const std::u16string& value, LANGID language)
{
    auto command = std::make_unique<CCmdForTextInUserProp<H>>();
    EXPECT_EQ(command->InitCommandWithParam(&holder, value, static_cast<LONG>(member), language, 1000), S_OK);
    command->SetUserPropName(name);
    return command;
}

// Gives the new property one English record, with "Display <name>" at index 0 and "text of <name>"
// at index 1. The property is moved into the command, and TRUE makes the command an addition.
template <class H>
std::unique_ptr<CCmdAddRemoveUserProp<H>> MakeNewProp(H& holder, const std::u16string& name)
{
    auto prop = std::make_unique<CUserPropObj>(name);
    auto text = std::make_unique<CTextInUserProp>();
    text->SetLanguage(kEnglish);
    text->SetTextAt(0, u"Display " + name);
    text->SetTextAt(1, u"text of " + name);
    prop->AddText(text);
    auto command = std::make_unique<CCmdAddRemoveUserProp<H>>();
    EXPECT_EQ(command->SetHolder(&holder), S_OK);
    command->SetObject(std::move(prop));
    command->SetDirection(TRUE);
    return command;
}

// One script, run per holder, on one manager history, so each Undo and Redo acts on the latest
// executed steps. The Advance calls keep consecutive edits from merging.
template <class H>
void PropertiesAddRemoveAndTexts()
{
    using P = PropHolder<H>;
    SCOPED_TRACE(P::name);
    ScopedTickCount clock(10000);
    CommandDocument doc(TextProduct());
    H& holder = P::Of(doc);
    CTYXCommandManager manager;

    // Added, undone, redone: the same property object each time.
    ASSERT_EQ(manager.Execute(MakeNewProp(holder, u"Size")), S_OK);
    // Count 2: "Color" from TextProduct sits at index 0, and "Size" is appended at 1.
    ASSERT_EQ(holder.GetUserPropCount(), 2);
    // The raw pointer is kept so the redo check can prove the very same object comes back, not a
    // copy.
    CUserPropObj* size = holder.GetUserProp(1);
    EXPECT_EQ(Narrow(P::Display(holder, u"Size", kEnglish)), "Display Size");
    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(holder.GetUserPropCount(), 1);
    ASSERT_EQ(manager.Redo(), S_OK);
    EXPECT_EQ(holder.FindUserPropIndex(size), 1);

    // A name taken in another letter case is refused; the command keeps
    // its property.
    auto clash = MakeNewProp(holder, u"color");
    // "color" differs from "Color" only in letter case, so the holder refuses it. The command was
    // run directly, so nothing enters the history and the count stays 2.
    EXPECT_NE(clash->Do(), S_OK);
    EXPECT_NE(clash->GetObject(), nullptr);
    EXPECT_EQ(holder.GetUserPropCount(), 2);

    // The display name and the text, by the property's exact name.
    ASSERT_EQ(manager.Execute(MakePropText(holder, u"Color", kUserPropDisplayNameBit, u"Tint", kEnglish)), S_OK);
    // Advancing 2000 ticks keeps the two steps apart in time as well as by member.
    clock.Advance(2000);
    ASSERT_EQ(manager.Execute(MakePropText(holder, u"Color", kUserPropTextBit, u"blue", kEnglish)), S_OK);
    EXPECT_EQ(Narrow(P::Display(holder, u"Color", kEnglish)), "Tint");
    EXPECT_EQ(Narrow(P::Text(holder, u"Color", kEnglish)), "blue");
    EXPECT_EQ(Narrow(P::Display(holder, u"Size", kEnglish)), "Display Size");
    // Two undos restore "Colour" and "red"; the one redo brings back only the display name. The
    // undone "blue" step is never redone, so the English text stays "red" below.
    ASSERT_EQ(manager.Undo(), S_OK);
    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(Narrow(P::Display(holder, u"Color", kEnglish)), "Colour");
    EXPECT_EQ(Narrow(P::Text(holder, u"Color", kEnglish)), "red");
    ASSERT_EQ(manager.Redo(), S_OK);
    EXPECT_EQ(Narrow(P::Display(holder, u"Color", kEnglish)), "Tint");

    // A language of a property: added and removed.
    auto text = std::make_unique<CTextInUserProp>();
    text->SetLanguage(kGerman);
    text->SetTextAt(0, u"Farbe");
    text->SetTextAt(1, u"rot");
    auto addText = std::make_unique<CCmdAddRemoveUserPropText<H>>();
    ASSERT_EQ(addText->SetHolder(&holder), S_OK);
    addText->SetObject(std::move(text));
    addText->SetDirection(TRUE);
    addText->SetUserPropName(u"Color");
    ASSERT_EQ(manager.Execute(std::move(addText)), S_OK);
    EXPECT_EQ(Narrow(P::Display(holder, u"Color", kGerman)), "Farbe");
    ASSERT_EQ(manager.Undo(), S_OK);
    // GetUserProp(0) is "Color", because "Size" was appended at 1.
    EXPECT_FALSE(holder.GetUserProp(0)->HasLanguage(kGerman));
    ASSERT_EQ(manager.Redo(), S_OK);
    EXPECT_TRUE(holder.GetUserProp(0)->HasLanguage(kGerman));

    auto removeText = std::make_unique<CCmdAddRemoveUserPropText<H>>();
    ASSERT_EQ(removeText->SetHolder(&holder), S_OK);
    // Here SetObject takes the holder's own English record, by raw pointer. Undoing the removal
    // has to put back that same record, which is why "Tint" and "red" return.
    removeText->SetObject(holder.GetUserProp(0)->FindText(kEnglish));
    removeText->SetDirection(FALSE);
    removeText->SetUserPropName(u"Color");
    ASSERT_EQ(manager.Execute(std::move(removeText)), S_OK);
    EXPECT_FALSE(holder.GetUserProp(0)->HasLanguage(kEnglish));
    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(Narrow(P::Display(holder, u"Color", kEnglish)), "Tint");
    EXPECT_EQ(Narrow(P::Text(holder, u"Color", kEnglish)), "red");

    // The whole property removed, undone, redone; then the history drops
    // the removal, and the property with it.
    auto remove = std::make_unique<CCmdAddRemoveUserProp<H>>();
    ASSERT_EQ(remove->SetHolder(&holder), S_OK);
    // The same "Size" object kept from the addition above; FindUserPropIndex gives -1 once it is
    // out of the holder.
    remove->SetObject(size);
    remove->SetDirection(FALSE);
    ASSERT_EQ(manager.Execute(std::move(remove)), S_OK);
    EXPECT_EQ(holder.FindUserPropIndex(size), -1);
    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(holder.FindUserPropIndex(size), 1);
    ASSERT_EQ(manager.Redo(), S_OK);
    // Repeated redo and undo of the same removal, also after a 2000-tick advance, must leave the
    // manager consistent. The run ends with the removal applied, so only "Color" remains.
    ASSERT_EQ(manager.Undo(), S_OK);
    ASSERT_EQ(manager.Redo(), S_OK);
    clock.Advance(2000);
    ASSERT_EQ(manager.Undo(), S_OK);
    ASSERT_EQ(manager.Redo(), S_OK);
    EXPECT_EQ(holder.GetUserPropCount(), 1);
    // A new step after the removal still finds "Color" by name and edits it.
    ASSERT_EQ(manager.Execute(MakePropText(holder, u"Color", kUserPropTextBit, u"green", kEnglish)), S_OK);
    EXPECT_EQ(Narrow(P::Text(holder, u"Color", kEnglish)), "green");

    // A member other than the display name and the text is refused.
    EXPECT_EQ(MakePropText(holder, u"Color", kUserPropListBit, u"x", kEnglish)->Do(), E_FAIL);
}

}  // namespace

// Runs the whole script once per holder type, each time on its own fresh document.
TEST(UserPropCommands, APropertyIsAddedRemovedAndEditedOnEitherHolder)
{
    PropertiesAddRemoveAndTexts<CTYXHolderDataItem>();
    PropertiesAddRemoveAndTexts<CTYXHolderProduct>();
}

TEST(UserPropCommands, TextCommandsOfTwoPropertiesOrTwoHoldersAreNeverTheSameValue)
{
    ScopedTickCount clock(10000);
    CommandDocument doc(TextProduct());
    auto base = MakePropText(doc.Root(), u"Color", kUserPropDisplayNameBit, u"x", kEnglish);
    // Across name case, property, language, member and holder, both answers are E_FAIL. Unlike
    // plain text commands, a DataItem property command against a Product one gives E_FAIL, not
    // E_INVALIDARG.
    struct {
        const char* what;
        std::unique_ptr<CCommand> other;
        HRESULT same;
        HRESULT merge;
    } cases[] = {
        {"same", MakePropText(doc.Root(), u"Color", kUserPropDisplayNameBit, u"x", kEnglish), S_OK, S_OK},
        {"name in another case", MakePropText(doc.Root(), u"color", kUserPropDisplayNameBit, u"x", kEnglish), E_FAIL,
         E_FAIL},
        {"other property", MakePropText(doc.Root(), u"Size", kUserPropDisplayNameBit, u"x", kEnglish), E_FAIL,
         E_FAIL},
        {"other language", MakePropText(doc.Root(), u"Color", kUserPropDisplayNameBit, u"x", kGerman), E_FAIL,
         E_FAIL},
        {"the text", MakePropText(doc.Root(), u"Color", kUserPropTextBit, u"x", kEnglish), E_FAIL, E_FAIL},
        {"the DataItem's property", MakePropText(doc.Luminaire(), u"Color", kUserPropDisplayNameBit, u"x", kEnglish),
         E_FAIL, E_FAIL},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base->IsSameValue(c.other.get()), c.same);
        EXPECT_EQ(base->CanMerge(c.other.get()), c.merge);
    }
}

TEST(UserPropCommands, ARefusedDisplayNameKeepsTheHoldersTextAndTheCommandsOwn)
{
    CommandDocument doc(TextProduct());
    // Only the Product's SetUserPropertyText is hooked to fail, so the refused command keeps
    // "Tint" while the Product keeps "Colour".
    doc.Hook().FailMethod("Product.SetUserPropertyText", E_ACCESSDENIED);
    auto command = MakePropText(doc.Root(), u"Color", kUserPropDisplayNameBit, u"Tint", kEnglish);
    EXPECT_EQ(command->Do(), E_ACCESSDENIED);
    EXPECT_EQ(Narrow(command->GetValue()), "Tint");
    EXPECT_EQ(Narrow(doc.Root().GetUserPropDisplayName(u"Color", kEnglish)), "Colour");
    // The DataItem's property of the same name is another one.
    auto item = MakePropText(doc.Luminaire(), u"Color", kUserPropDisplayNameBit, u"Tint", kEnglish);
    // The DataItem's write succeeds despite the Product hook, and the Product still reads
    // "Colour", so the two properties are separate objects.
    EXPECT_EQ(item->Do(), S_OK);
    EXPECT_EQ(Narrow(doc.Root().GetUserPropDisplayName(u"Color", kEnglish)), "Colour");
}
