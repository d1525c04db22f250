// User properties: the property object, the loading from the XML form and
// the holder operations over real DataItem and Product objects.
#include "Tools/TYXEditor/binding/user_props.h"
#include "texts_fixture.h"

using luminaire::UserProperty;
using luminaire::testing::Hook;
using namespace texts_test;

namespace {

using DataItemProps = CTYXUserProps<IDataItem>;

// The object's display name and text of a property language, or "<failed>".
template <class I> std::u16string ObjectText(I* object, std::u16string_view name, LANGID language)
{
    // Any result other than exactly S_OK, S_FALSE included, gives "<failed>"; the tests use that
    // to see that a property or language is absent.
    com::BStr display, text;
    if (object->GetUserPropertyText(B(name).Get(), language, display.ReleaseAndGetAddressOf(),
                                    text.ReleaseAndGetAddressOf()) != S_OK)
        return u"<failed>";
    // Joins display name and text with "|". For example, " |blanc" means the display name is still
    // the blank default.
    return std::u16string(display.View()) + u"|" + std::u16string(text.View());
}

std::unique_ptr<CUserPropObj> Prop(std::u16string name, std::vector<std::pair<LANGID, std::u16string>> texts)
{
    // Each language gets display name "D " plus its text. For example, {kFrench, u"un"} gives "D
    // un" and "un", checked later as "D un|un". An empty list gives a property with no languages.
    auto p = std::make_unique<CUserPropObj>(std::move(name));
    for (const auto& [language, text] : texts) {
        p->SetDisplayName(u"D " + text, language);
        p->SetText(text, language);
    }
    return p;
}

const CTYXMemberUserProp* UserPropHint(const std::unique_ptr<CTYXMemberUnit>& hint)
{
    // Null when the hint has another class, so ASSERT_TRUE on the result checks the kind of hint.
    return DYNAMIC_DOWNCAST(CTYXMemberUserProp, hint.get());
}

// A data item with two properties, the first in two languages.
luminaire::DataItemModel ItemWithProps()
{
    luminaire::DataItemModel m;
    // The Hebrew entry is one the loader skips. The blank in "Schutz art" cannot stand in an XML
    // element name as it is.
    m.userProperties = {
        UserProperty{u"Schutz art",
                     {{kFrench, u"Protection", u"IP 65"}, {kHebrew, u"x", u"y"}, {kGerman, u"Schutz", u"IP 65"}}},
        UserProperty{u"Farbe", {{kGerman, u"Farbe", u"weiß"}}},
    };
    return m;
}

} // namespace

TEST(UserPropObj, TextsPerLanguage)
{
    CUserPropObj prop(u"Name");
    // A new language starts with the class's two blanks, and asking again returns the same record
    // instead of a new one.
    CTextInUserProp* made = prop.GetOrCreateText(kFrench);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Texts(), (std::vector<std::u16string>{u" ", u" "}));
    EXPECT_EQ(made->GetLanguage(), kFrench);
    EXPECT_EQ(prop.GetOrCreateText(kFrench), made);
    // SetText on a language the property lacks creates it, so its display name is the blank
    // default.
    ASSERT_TRUE(prop.SetText(u"text", kGerman));
    std::u16string out = u"unchanged";
    EXPECT_TRUE(prop.GetDisplayName(kGerman, out));
    EXPECT_EQ(out, u" ");
    EXPECT_TRUE(prop.GetText(kGerman, out));
    EXPECT_EQ(out, u"text");
    // A missing language returns false and leaves out untouched.
    EXPECT_FALSE(prop.GetText(kHungarian, out));
    EXPECT_EQ(out, u"text");

    auto twice = std::make_unique<CTextInUserProp>();
    twice->SetLanguage(kGerman);
    // A language the property already has gives 0 and the caller keeps the record; a new one gives
    // 1 and ownership moves in.
    EXPECT_EQ(prop.AddText(twice), 0);
    EXPECT_TRUE(twice);
    twice->SetLanguage(kHungarian);
    EXPECT_EQ(prop.AddText(twice), 1);
    EXPECT_FALSE(twice);
    std::vector<LANGID> ids{1};
    prop.GetLanguages(ids);
    // The leading 1 is replaced, and languages come in the order they were added.
    EXPECT_EQ(ids, (std::vector<LANGID>{kFrench, kGerman, kHungarian}));

    // RemoveText hands ownership back to the caller. Removing again gives null.
    std::unique_ptr<CTextInUserProp> removed = prop.RemoveText(kGerman);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->GetText1(), u"text");
    EXPECT_FALSE(prop.HasLanguage(kGerman));
    EXPECT_FALSE(prop.RemoveText(kGerman));
    prop.DeleteAllTexts();
    EXPECT_EQ(prop.GetLanguageCount(), 0u);
}

TEST(UserProps, LoadReadsEveryPropertyAndKnownLanguageInXmlOrder)
{
    ComPtr<IDataItem> real = MakeDataItem(ItemWithProps());
    Hook hook(real);
    ComPtr<IDataItem> object = hook.Get<IDataItem>();
    RecordingHolder holder;
    DataItemProps props(holder);
    // Only one read is refused, the first, which is the first property's French text.
    hook.FailMethod(real.Get(), "GetUserPropertyText", E_FAIL, 1);
    ASSERT_EQ(props.LoadUserProps(object.Get()), S_OK);

    ASSERT_EQ(props.GetUserPropCount(), 2);
    CUserPropObj* first = props.GetUserProp(0);
    EXPECT_EQ(first->GetName(), u"Schutz art"); // the XML element is named in its escaped form
    std::vector<LANGID> ids;
    first->GetLanguages(ids);
    // Hebrew is skipped, so the first property has only French and German.
    EXPECT_EQ(ids, (std::vector<LANGID>{kFrench, kGerman}));
    // The refused read leaves the blanks.
    EXPECT_EQ(first->FindText(kFrench)->Texts(), (std::vector<std::u16string>{u" ", u" "}));
    std::u16string out;
    // Property names are looked up without case.
    props.GetUserPropText(out, u"schutz ART", kGerman);
    EXPECT_EQ(out, u"IP 65");
    props.GetUserPropDisplayName(out, u"Farbe", kGerman);
    EXPECT_EQ(out, u"Farbe");
    // A language the property lacks gives an empty string.
    props.GetUserPropText(out, u"Farbe", kFrench);
    EXPECT_EQ(out, u"");
    // Three reads: French and German of the first property and German of the second. The skipped
    // Hebrew is never read.
    EXPECT_EQ(hook.Count("GetUserPropertyText"), 3u);
    EXPECT_TRUE(holder.hints.empty());

    // Loading again adds nothing; a failed XML form changes nothing.
    ASSERT_EQ(props.LoadUserProps(object.Get()), S_OK);
    EXPECT_EQ(props.GetUserPropCount(), 2);
    hook.FailMethod("SaveToXml", E_ACCESSDENIED);
    DataItemProps other(holder);
    EXPECT_EQ(other.LoadUserProps(object.Get()), E_FAIL);
    EXPECT_EQ(other.GetUserPropCount(), 0);
    // Indexes outside the list give null.
    EXPECT_FALSE(props.GetUserProp(2));
    EXPECT_FALSE(props.GetUserProp(-1));
}

TEST(UserProps, FindComparesOnlyAsciiLettersWithoutCase)
{
    luminaire::DataItemModel m;
    m.userProperties = {UserProperty{u"Äquivalent-IP", {{kGerman, u"a", u"b"}}}};
    ComPtr<IDataItem> object = MakeDataItem(m);
    RecordingHolder holder;
    DataItemProps props(holder);
    ASSERT_EQ(props.LoadUserProps(object.Get()), S_OK);
    CUserPropObj* p = props.GetUserProp(0);
    // Only ASCII letters fold case. "Ä" and "ä" stay different, and a trailing blank breaks the
    // match.
    EXPECT_EQ(props.FindUserProp(u"Äquivalent-ip"), p);
    EXPECT_EQ(props.FindUserProp(u"ÄQUIVALENT-IP"), p);
    EXPECT_EQ(props.FindUserProp(u"äquivalent-IP"), nullptr);
    EXPECT_EQ(props.FindUserProp(u"Äquivalent-IP "), nullptr);
    EXPECT_FALSE(props.HasUserProp(u"äQUIVALENT-IP"));
    EXPECT_EQ(props.FindUserPropIndex(p), 0);
    // FindUserPropIndex compares pointers, so an equal name on another object is not found.
    CUserPropObj stranger(u"Äquivalent-IP");
    EXPECT_EQ(props.FindUserPropIndex(&stranger), -1);
    EXPECT_EQ(props.FindUserPropIndex(nullptr), -1);
}

TEST(UserProps, AddWritesEveryLanguageOrTakesItAllBack)
{
    ComPtr<IDataItem> real = MakeDataItem(ItemWithProps());
    Hook hook(real);
    ComPtr<IDataItem> object = hook.Get<IDataItem>();
    RecordingHolder holder;
    DataItemProps props(holder);
    ASSERT_EQ(props.LoadUserProps(object.Get()), S_OK);
    hook.ClearLog();

    // Without languages: nothing reaches the object, the list hears of it.
    auto empty = std::make_unique<CUserPropObj>(u"Leer");
    CUserPropObj* emptyPtr = empty.get();
    // A property with no languages makes no call to the object. It is still listed, and the holder
    // gets a string hint with the list bit and the name.
    ASSERT_EQ(props.AddUserProp(object.Get(), empty), S_OK);
    EXPECT_FALSE(empty);
    EXPECT_EQ(props.FindUserPropIndex(emptyPtr), 2);
    EXPECT_TRUE(hook.Log().empty());
    ASSERT_EQ(holder.hints.size(), 1u);
    const auto* added = DYNAMIC_DOWNCAST(CTYXMemberString, holder.hints[0].get());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GetMask(), kUserPropListBit);
    EXPECT_EQ(added->String(), u"Leer");

    auto taken = Prop(u"FARBE", {{kFrench, u"blanc"}});
    // "FARBE" matches the listed "Farbe" without case, so it is refused as a duplicate.
    EXPECT_EQ(props.AddUserProp(object.Get(), taken), E_FAIL);
    auto unnamed = Prop(u"", {});
    EXPECT_EQ(props.AddUserProp(object.Get(), unnamed), E_INVALIDARG);
    std::unique_ptr<CUserPropObj> none;
    EXPECT_EQ(props.AddUserProp(object.Get(), none), E_INVALIDARG);
    // All three refused properties stay with the caller.
    EXPECT_TRUE(taken && unnamed);

    auto two = Prop(u"Neu", {{kFrench, u"un"}, {kGerman, u"zwei"}});
    // Each language is one SetUserPropertyText call carrying both display name and text.
    ASSERT_EQ(props.AddUserProp(object.Get(), two), S_OK);
    EXPECT_EQ(ObjectText(real.Get(), u"Neu", kFrench), u"D un|un");
    EXPECT_EQ(ObjectText(real.Get(), u"Neu", kGerman), u"D zwei|zwei");
    EXPECT_EQ(hook.Count("SetUserPropertyText"), 2u);

    // The object refuses the second language (too long): the first is
    // removed again and the property stays with the caller.
    auto refused = Prop(u"Zu lang", {{kFrench, u"ok"}, {kGerman, std::u16string(luminaire::kMaxTextLength + 1, u'x')}});
    // The error code comes back unchanged from the refused write.
    EXPECT_EQ(props.AddUserProp(object.Get(), refused), E_INVALIDARG);
    ASSERT_TRUE(refused);
    // The refused property keeps both its languages.
    EXPECT_EQ(refused->GetLanguageCount(), 2u);
    EXPECT_FALSE(props.HasUserProp(u"Zu lang"));
    // The French text that was written is taken off the object again.
    EXPECT_EQ(ObjectText(real.Get(), u"Zu lang", kFrench), u"<failed>");
    // Four: the two loaded, "Leer" and "Neu". The refused adds posted no hints, so only two hints
    // exist.
    EXPECT_EQ(props.GetUserPropCount(), 4);
    EXPECT_EQ(holder.hints.size(), 2u);
}

TEST(UserProps, RemoveTakesEveryLanguageOutOrPutsThemBack)
{
    ComPtr<IDataItem> real = MakeDataItem(ItemWithProps());
    Hook hook(real);
    ComPtr<IDataItem> object = hook.Get<IDataItem>();
    RecordingHolder holder;
    DataItemProps props(holder);
    ASSERT_EQ(props.LoadUserProps(object.Get()), S_OK);
    CUserPropObj* schutz = props.FindUserProp(u"Schutz art");
    hook.ClearLog();

    // The object lost the German text behind the holder's back: the second
    // removal is refused, and the French text is written back.
    ASSERT_EQ(real->RemoveUserPropertyText(B(u"Schutz art").Get(), kGerman), S_OK);
    std::unique_ptr<CUserPropObj> out;
    // The German removal fails. The French text already removed is written back, the property
    // stays at index 0, out stays empty and no hint is posted.
    EXPECT_EQ(props.RemoveUserProp(object.Get(), schutz, &out), E_INVALIDARG);
    EXPECT_FALSE(out);
    EXPECT_EQ(props.FindUserPropIndex(schutz), 0);
    EXPECT_EQ(ObjectText(real.Get(), u"Schutz art", kFrench), u"Protection|IP 65");
    EXPECT_TRUE(holder.hints.empty());

    // Puts the German text back so the next removal can succeed.
    ASSERT_EQ(real->SetUserPropertyText(B(u"Schutz art").Get(), kGerman, B(u"Schutz").Get(), B(u"IP 65").Get()), S_OK);
    hook.ClearLog();
    // One RemoveUserPropertyText per language. out receives the same object that was listed, and
    // one list hint is posted.
    ASSERT_EQ(props.RemoveUserProp(object.Get(), schutz, &out), S_OK);
    EXPECT_EQ(out.get(), schutz);
    EXPECT_EQ(hook.Log(),
              (std::vector<std::string>{"DataItem.RemoveUserPropertyText", "DataItem.RemoveUserPropertyText"}));
    EXPECT_EQ(ObjectText(real.Get(), u"Schutz art", kGerman), u"<failed>");
    ASSERT_EQ(holder.hints.size(), 1u);
    EXPECT_EQ(holder.hints[0]->GetMask(), kUserPropListBit);
    EXPECT_EQ(props.GetUserPropCount(), 1);

    // Not in the list (any more), or nowhere to put it.
    EXPECT_EQ(props.RemoveUserProp(object.Get(), schutz, &out), E_INVALIDARG);
    EXPECT_EQ(props.RemoveUserProp(object.Get(), nullptr, &out), E_INVALIDARG);
    // A missing out pointer gives E_POINTER, and the property stays listed.
    EXPECT_EQ(props.RemoveUserProp(object.Get(), props.GetUserProp(0), nullptr), E_POINTER);
    EXPECT_EQ(props.GetUserPropCount(), 1);

    // The property taken out goes back in with its texts (an undo).
    ASSERT_EQ(props.AddUserProp(object.Get(), out), S_OK);
    EXPECT_EQ(ObjectText(real.Get(), u"Schutz art", kGerman), u"Schutz|IP 65");
}

TEST(UserProps, LanguagesOfAProperty)
{
    ComPtr<IDataItem> real = MakeDataItem(ItemWithProps());
    Hook hook(real);
    ComPtr<IDataItem> object = hook.Get<IDataItem>();
    RecordingHolder holder;
    DataItemProps props(holder);
    ASSERT_EQ(props.LoadUserProps(object.Get()), S_OK);

    auto text = std::make_unique<CTextInUserProp>();
    text->SetLanguage(kHungarian);
    text->SetTextAt(1, u"fehér");
    // Refuses one write. The error passes through, the caller keeps the text, no language is added
    // and no hint is posted.
    hook.FailMethod("SetUserPropertyText", E_ACCESSDENIED, 1);
    EXPECT_EQ(props.AddUserPropText(object.Get(), text, u"farbe"), E_ACCESSDENIED);
    ASSERT_TRUE(text);
    EXPECT_FALSE(props.FindUserProp(u"Farbe")->HasLanguage(kHungarian));
    EXPECT_TRUE(holder.hints.empty());

    const CTextInUserProp* added = text.get();
    // On success ownership moves into the property found without case. The object gets the blank
    // display name and the text.
    ASSERT_EQ(props.AddUserPropText(object.Get(), text, u"farbe"), S_OK);
    EXPECT_FALSE(text);
    EXPECT_EQ(props.FindUserProp(u"Farbe")->FindText(kHungarian), added);
    EXPECT_EQ(ObjectText(real.Get(), u"Farbe", kHungarian), u" |fehér");
    ASSERT_EQ(holder.hints.size(), 1u);
    const auto* hint = UserPropHint(holder.hints[0]);
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->GetMask(), kUserPropLanguagesBit);
    // The hint keeps the name as the caller spelled it ("farbe"), not the listed "Farbe".
    EXPECT_EQ(hint->Name(), u"farbe");
    EXPECT_EQ(hint->GetLanguage(), kHungarian);

    // A language the property has, an unknown property, no text.
    auto again = std::make_unique<CTextInUserProp>();
    again->SetLanguage(kHungarian);
    EXPECT_EQ(props.AddUserPropText(object.Get(), again, u"Farbe"), E_INVALIDARG);
    again->SetLanguage(kFrench);
    EXPECT_EQ(props.AddUserPropText(object.Get(), again, u"Unbekannt"), E_INVALIDARG);
    std::unique_ptr<CTextInUserProp> none;
    EXPECT_EQ(props.AddUserPropText(object.Get(), none, u"Farbe"), E_INVALIDARG);

    std::unique_ptr<CTextInUserProp> out;
    // French is not a language of "Farbe", so the removal is refused.
    EXPECT_EQ(props.RemoveUserPropText(object.Get(), again.get(), u"Farbe", &out), E_INVALIDARG);
    hook.FailMethod("RemoveUserPropertyText", E_ACCESSDENIED, 1);
    // A refused removal keeps the language in the property.
    EXPECT_EQ(props.RemoveUserPropText(object.Get(), added, u"Farbe", &out), E_ACCESSDENIED);
    EXPECT_TRUE(props.FindUserProp(u"Farbe")->HasLanguage(kHungarian));
    ASSERT_EQ(props.RemoveUserPropText(object.Get(), added, u"Farbe", &out), S_OK);
    // out receives the very record that was added.
    EXPECT_EQ(out.get(), added);
    EXPECT_FALSE(props.FindUserProp(u"Farbe")->HasLanguage(kHungarian));
    EXPECT_EQ(ObjectText(real.Get(), u"Farbe", kHungarian), u"<failed>");
    ASSERT_EQ(holder.hints.size(), 2u);
    EXPECT_EQ(holder.hints[1]->GetMask(), kUserPropLanguagesBit);
    EXPECT_EQ(UserPropHint(holder.hints[1])->GetLanguage(), kHungarian);
}

TEST(UserProps, SetDisplayNameAndTextKeepTheOldTextWhenTheWriteFails)
{
    ComPtr<IDataItem> real = MakeDataItem(ItemWithProps());
    Hook hook(real);
    ComPtr<IDataItem> object = hook.Get<IDataItem>();
    RecordingHolder holder;
    DataItemProps props(holder);
    ASSERT_EQ(props.LoadUserProps(object.Get()), S_OK);
    std::u16string out;

    // Refuses the next two writes: the display-name write below and then the text write.
    hook.FailMethod("SetUserPropertyText", E_ACCESSDENIED, 2);
    EXPECT_EQ(props.SetUserPropDisplayName(object.Get(), u"Couleur", kGerman, u"Farbe"), E_ACCESSDENIED);
    props.GetUserPropDisplayName(out, u"Farbe", kGerman);
    EXPECT_EQ(out, u"Farbe");
    // A language made for the refused write goes again.
    EXPECT_EQ(props.SetUserPropText(object.Get(), u"blanc", kFrench, u"Farbe"), E_ACCESSDENIED);
    EXPECT_FALSE(props.FindUserProp(u"Farbe")->HasLanguage(kFrench));
    EXPECT_TRUE(holder.hints.empty());

    // The name matches without case, and the new French display name is the blank default.
    ASSERT_EQ(props.SetUserPropText(object.Get(), u"blanc", kFrench, u"FARBE"), S_OK);
    EXPECT_EQ(ObjectText(real.Get(), u"Farbe", kFrench), u" |blanc");
    // Setting the display name leaves the text as it was.
    ASSERT_EQ(props.SetUserPropDisplayName(object.Get(), u"Couleur", kFrench, u"Farbe"), S_OK);
    EXPECT_EQ(ObjectText(real.Get(), u"Farbe", kFrench), u"Couleur|blanc");
    props.GetUserPropText(out, u"Farbe", kFrench);
    EXPECT_EQ(out, u"blanc");
    ASSERT_EQ(holder.hints.size(), 2u);
    const MemberBit masks[] = {kUserPropTextBit, kUserPropDisplayNameBit};
    // Each hint carries the name exactly as passed to its call.
    const std::u16string names[] = {u"FARBE", u"Farbe"};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto* hint = UserPropHint(holder.hints[i]);
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->GetMask(), masks[i]);
        EXPECT_EQ(hint->Name(), names[i]);
        EXPECT_EQ(hint->GetLanguage(), kFrench);
    }

    // An unknown property is refused, and reading its text gives an empty string.
    EXPECT_EQ(props.SetUserPropText(object.Get(), u"x", kFrench, u"Unbekannt"), E_INVALIDARG);
    props.GetUserPropText(out, u"Unbekannt", kFrench);
    EXPECT_EQ(out, u"");
}

TEST(UserProps, WriteUserPropReportsTheFirstRefusal)
{
    ComPtr<IDataItem> real = MakeDataItem(ItemWithProps());
    Hook hook(real);
    ComPtr<IDataItem> object = hook.Get<IDataItem>();
    RecordingHolder holder;
    DataItemProps props(holder);
    ASSERT_EQ(props.LoadUserProps(object.Get()), S_OK);
    CUserPropObj* schutz = props.GetUserProp(0);
    hook.ClearLog();

    hook.FailMethod("SetUserPropertyText", E_ACCESSDENIED, 1);
    // Language 0 writes every language of the property. The refused first write does not stop the
    // second, and the first refusal is the result.
    EXPECT_EQ(props.WriteUserProp(object.Get(), schutz, 0), E_ACCESSDENIED);
    EXPECT_EQ(hook.Count("SetUserPropertyText"), 2u); // every language is attempted
    EXPECT_EQ(props.WriteUserProp(object.Get(), schutz, kGerman), S_OK);
    // A language the property lacks is refused.
    EXPECT_EQ(props.WriteUserProp(object.Get(), schutz, kHungarian), E_INVALIDARG);
    EXPECT_EQ(props.WriteUserProp(object.Get(), nullptr, 0), E_INVALIDARG);
    CUserPropObj stranger(u"Schutz art");
    stranger.SetText(u"t", kGerman);
    // A property that is not listed is refused, even though its name is listed; the match is by
    // object, not by name.
    EXPECT_EQ(props.WriteUserPropText(object.Get(), &stranger, kGerman), E_INVALIDARG);
    auto leer = std::make_unique<CUserPropObj>(u"Leer");
    CUserPropObj* empty = leer.get();
    ASSERT_EQ(props.AddUserProp(object.Get(), leer), S_OK);
    EXPECT_EQ(props.WriteUserProp(object.Get(), empty, 0), S_OK); // no language: nothing to write
}

TEST(UserProps, ProductPropertiesRoundTripThroughTheObject)
{
    ComPtr<IProduct> product = MakeProduct();
    RecordingHolder holder;
    CTYXUserProps<IProduct> props(holder);
    // The names hold a blank, angle brackets and something that looks like an escape. The reload
    // below must give back exactly these names, so the XML form has to carry them unchanged.
    auto a = Prop(u"Ökodesign <Klasse>", {{2052, u"甲"}, {kGerman, u"A"}, {kFrench, u"A+"}});
    auto b = Prop(u"_x0041_", {{kHungarian, u"b"}}); // looks like an escape
    ASSERT_EQ(props.AddUserProp(product.Get(), a), S_OK);
    ASSERT_EQ(props.AddUserProp(product.Get(), b), S_OK);

    CTYXUserProps<IProduct> reloaded(holder);
    ASSERT_EQ(reloaded.LoadUserProps(product.Get()), S_OK);
    ASSERT_EQ(reloaded.GetUserPropCount(), 2);
    // Properties come back in the order they were added, and each one has the same languages and
    // texts.
    for (int i = 0; i < 2; ++i) {
        const CUserPropObj* want = props.GetUserProp(i);
        const CUserPropObj* got = reloaded.GetUserProp(i);
        EXPECT_EQ(got->GetName(), want->GetName());
        std::vector<LANGID> wantIds, gotIds;
        want->GetLanguages(wantIds);
        got->GetLanguages(gotIds);
        EXPECT_EQ(gotIds, wantIds);
        for (LANGID id : wantIds)
            EXPECT_EQ(got->FindText(id)->Texts(), want->FindText(id)->Texts());
    }
}
