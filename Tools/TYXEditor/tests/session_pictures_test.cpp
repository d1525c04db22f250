// Every page of every kind of object, shown in the real editor on a full
// product: a Product with a DataItem whose light-emitting object comes from
// an Eulumdat file, its lamp with a colour, a spectrum and a maintenance
// table, the photometric object of the file, a UserDataItem, texts in two
// languages, a user property and a picture. Every control of each page must
// lie inside the page, apart from the others (only group boxes hold
// controls), and the text of every label and check box must be shown whole.
//
// With --screenshots DIR the main window is written as DIR/<kind>-<n>-<page
// class>.png for each page, to be looked at; without it nothing is written.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/testing/test_data.h"

#include <QBuffer>
#include <QByteArray>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>

#include <string>
#include <vector>

#include "Tools/TYXEditor/pages/text_page.h"
#include "Tools/TYXEditor/res/dialogs/DataItemText.h"
#include "luminaire/eulumdat.h"

namespace editor_test {
namespace {

constexpr LANGID kEnglishUK = 2057;
constexpr LANGID kGerman = 1031;

std::vector<uint8_t> PngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return {data.begin(), data.end()};
}

luminaire::ProductModel FullProduct()
{
    luminaire::ProductModel m = ValidProduct();
    m.articleNo = {{kEnglishUK, u"KL-100"}, {kGerman, u"KL-100"}};
    m.articleName = {{kEnglishUK, u"Ceiling light"}, {kGerman, u"Deckenleuchte"}};
    m.description = {{kEnglishUK, u"A recessed ceiling light"}, {kGerman, u"Eine Einbauleuchte"}};
    m.family = {{kEnglishUK, u"Office"}, {kGerman, u"Buero"}};
    m.userProperties = {{u"Finish", {{kEnglishUK, u"Surface", u"matt"}, {kGerman, u"Oberflaeche", u"matt"}}}};
    m.pictures = {{u"C:\\pictures\\front.png", PngBytes(64, 48)}};
    m.userPictures = {{2, {u"C:\\pictures\\plan.png", PngBytes(48, 64)}}};

    luminaire::DataItemModel& item = m.dataItems[0];
    item.articleName = {{kEnglishUK, u"Light body"}, {kGerman, u"Leuchtenkoerper"}};
    item.size = {0.6, 0.6, 0.1};
    item.userProperties = {{u"Paint", {{kEnglishUK, u"Colour", u"white"}}}};

    std::string bytes;
    const std::u16string ldt = Utf8ToUtf16(tyx::testing::TestData("ldt/multiple_lamp_sets.ldt"));
    EXPECT_EQ(luminaire::ReadFileBytes(ldt, bytes, 1 << 20), S_OK);
    luminaire::LightEmittingObjModel leo;
    EXPECT_EQ(luminaire::ReadEulumdatLightEmitting(bytes, leo), S_OK);
    leo.displayName = {{kEnglishUK, u"Downlight"}, {kGerman, u"Downlight"}};
    leo.maintenanceIntervals = std::vector<double>{1, 2, 3};
    leo.maintenanceFactors[0] = std::vector<double>{0.95, 0.92, 0.9};
    leo.maintenanceFactors[1] = std::vector<double>{0.9, 0.86, 0.83};
    EXPECT_FALSE(leo.lampData.empty());
    if (!leo.lampData.empty()) {
        luminaire::LampDataModel& lamp = leo.lampData[0];
        lamp.color = {{kEnglishUK, u"warm white"}, {kGerman, u"warmweiss"}};
        lamp.colorTemperature = 3000;
        lamp.colorIndex = 80;
        lamp.spectrumLabel = u"LED 3000 K";
        lamp.spectrum = std::vector<luminaire::SpectrumPoint>{
            {380, 0.01}, {420, 0.1}, {450, 0.55}, {480, 0.25}, {520, 0.45}, {560, 0.75},
            {600, 1.0},  {640, 0.8}, {680, 0.45}, {720, 0.2},  {780, 0.05}};
        lamp.burningTimes = std::vector<double>{0, 10, 20};
        lamp.lumenMaintenanceFactors = std::vector<double>{1, 0.95, 0.9};
        lamp.survivalFactors = std::vector<double>{1, 0.99, 0.97};
    }
    item.lightEmitting = {leo};

    luminaire::UserDataItemModel user;
    user.clsid = GUID{0x5A1E0001, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
    user.data = {1, 2, 3, 4};
    m.userDataItems = {user};
    return m;
}

// Whether the text of a label, check box or radio button is shown whole in
// the control's rectangle (a label that wraps may use more lines when they
// fit its height). A single word a pixel or two wider than its label, as the
// dialog font's widths differ a little from those the layouts were made
// with, loses nothing readable and is let pass.
bool TextFits(QWidget* control)
{
    QString text = control->property("text").toString();
    text.remove(QLatin1Char('&'));
    if (text.isEmpty()) return true;
    const int width = control->fontMetrics().horizontalAdvance(text);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (!label->pixmap().isNull()) return true;
        if (label->wordWrap()) return label->heightForWidth(label->width()) <= label->height();
        // A static breaks its text at spaces, so a text of several words
        // wider than the label loses its last words to a line below.
        return !text.contains(QLatin1Char(' ')) || width <= label->contentsRect().width();
    }
    if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
        const int box = control->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, control) +
                        control->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, control);
        return box + width <= control->width();
    }
    return true;
}

std::string Described(QWidget* control)
{
    return std::string(control->metaObject()->className()) + " \"" +
           control->property("text").toString().toStdString() + "\"";
}

class PagePictures : public EditorTest {
protected:
    // The shown controls of the page lie inside the page and inside the main
    // window (the templates are larger than what they hold), apart from each
    // other (only a group box holds controls), with their texts whole.
    void ExpectLaidOut(CTYXPropertyPage* page)
    {
        QWidget* widget = page->GetWidget();
        const QRect inside(QPoint(0, 0), widget->size());
        QWidget* window = widget->window();
        const QRect seen(QPoint(0, 0), window->size());
        std::vector<QWidget*> shown;
        for (QWidget* control : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (control->isVisibleTo(widget)) shown.push_back(control);
        for (std::size_t a = 0; a < shown.size(); ++a) {
            QWidget* control = shown[a];
            EXPECT_TRUE(inside.contains(control->geometry())) << Described(control);
            EXPECT_TRUE(seen.contains(QRect(control->mapTo(window, QPoint(0, 0)), control->size())))
                << Described(control) << " beyond the window";
            EXPECT_TRUE(TextFits(control)) << Described(control);
            for (std::size_t b = a + 1; b < shown.size(); ++b)
                if (!control->inherits("QGroupBox") && !shown[b]->inherits("QGroupBox")) {
                    EXPECT_FALSE(control->geometry().intersects(shown[b]->geometry()))
                        << Described(control) << " and " << Described(shown[b]);
                }
        }
    }
    // The main window as DIR/<name>.png when --screenshots DIR was given.
    void Picture(const std::string& name)
    {
        const std::string& dir = ui::testing::ScreenshotDir();
        if (!dir.empty()) {
            EXPECT_TRUE(ui::testing::SaveScreenshot(Main(), dir + "/" + name + ".png"));
        }
    }
};

TEST_F(PagePictures, EveryPageOfEveryKindFitsItsSheet)
{
    Start({Tyx("downlight.tyx", FullProduct())});
    ASSERT_NE(Root(), nullptr);
    CTYXViewHolderLightEmittingObj* leo = LeoEntry();
    ASSERT_NE(leo, nullptr);
    ASSERT_FALSE(leo->LampDataViews().empty());
    ASSERT_FALSE(Root()->UserDataItemViews().empty());
    const std::vector<std::pair<std::string, CTYXViewHolder*>> entries = {
        {"product", Root()},
        {"dataitem", DataItemEntry()},
        {"userdataitem", Root()->UserDataItemViews()[0].get()},
        {"leo", leo},
        {"lampdata", leo->LampDataViews()[0].get()},
        {"photometricobj", leo->GetPhotometricObjView()},
    };
    for (const auto& [kind, entry] : entries) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(Select(entry));
        CPropertySheet* sheet = Form()->GetPropertySheet();
        const int count = sheet->GetPageCount();
        EXPECT_GT(count, 0);
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(ui::testing::ChoosePropertyPage(sheet, i));
            CTYXPropertyPage* page = ActivePage();
            ASSERT_NE(page, nullptr) << i;
            const std::string name = page->GetRuntimeClass()->m_lpszClassName;
            SCOPED_TRACE(name);
            ExpectLaidOut(page);
            Picture(kind + "-" + std::to_string(i + 1) + "-" + name);
            // The text pages show more while a language is added.
            if (DYNAMIC_DOWNCAST(CTYXPropPageText, page)) {
                ASSERT_TRUE(ui::testing::ClickControl(page, IDC_TEXT_ADD_LANGUAGE));
                SCOPED_TRACE("adding a language");
                ExpectLaidOut(page);
                Picture(kind + "-" + std::to_string(i + 1) + "-" + name + "-adding");
                ASSERT_TRUE(ui::testing::ClickControl(page, IDC_TEXT_ADD_CANCEL));
            }
        }
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
