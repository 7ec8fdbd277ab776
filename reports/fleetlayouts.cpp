/*
 * Builds the report layouts in code, as bands of objects placed in millimetres. A Template gathers
 * the fixed text and field parts of one text object, and recordLines fills it with the lines of
 * one record kind, for the main report and the kind's own report alike. titleObjects,
 * headingObjects and footerBand supply what the layouts share. all() puts the finished layouts in
 * one list.
 */
#include "fleetlayouts.h"

#include "recordreports.h"
#include "reportpicture.h"

#include <QCoreApplication>

namespace kavrel::reports::layouts {

namespace {

// Every text is Arial, black: titles 20 pt bold, the vehicle heading 12 pt
// bold, the page number 10 pt regular, everything else 10 pt bold.
const ReportFont titleFont { 20, true };
const ReportFont headingFont { 12, true };
const ReportFont textFont { 10, true };
const ReportFont pageNumberFont { 10, false };

// The text column of the vehicle heading and the record lines.
constexpr qreal textLeft = 16.7;
// Text and rules that use both edges are 201.0 - 16.7 = 184.3 wide.
constexpr qreal textRight = 201.0;

// Heights the layouts leave open: one line of their font, with room to
// spare.
constexpr qreal dateHeight = 5.3;
constexpr qreal titleHeight = 10.0;
constexpr qreal pageNumberHeight = 5.3;

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::reports::layouts", text);
}

// A template written as the report prints it: fixed text and field values
// of one dataset, in order.
class Template {
public:
    // The dataset named here applies to every field() until from() names another.
    explicit Template(const char* dataset)
        : m_dataset(QString::fromLatin1(dataset))
    {
    }
    Template& text(const char* fixed)
    {
        // Fixed text goes into the layout as it stands; only the report titles pass through tr().
        m_parts << TemplatePart::literal(QString::fromUtf8(fixed));
        return *this;
    }
    Template& field(const char* column)
    {
        // The part takes the dataset name as it is now, so a later from() does not touch the
        // fields already added.
        m_parts << TemplatePart::value(m_dataset, QString::fromLatin1(column));
        return *this;
    }
    Template& from(const char* dataset)
    {
        m_dataset = QString::fromLatin1(dataset);
        return *this;
    }
    Template& newLine() { return text("\n"); }
    // Returned by value, so the list outlives a Template that is only a temporary, as in
    // headingObjects.
    QList<TemplatePart> parts() const { return m_parts; }

private:
    QString m_dataset;
    QList<TemplatePart> m_parts;
};

Band footerBand()
{
    // The page number is centred in a box 115.0 - 88.2 = 26.8 wide. The box ends at 1.1 + 5.3 =
    // 6.4, inside the band's 7.8.
    return { Band::Kind::PageFooter, QStringLiteral("PageFooter1"), 7.8,
        { ReportObject::text(QStringLiteral("Memo3"),
            QRectF(88.2, 1.1, 115.0 - 88.2, pageNumberHeight), { TemplatePart::pageNumber() },
            pageNumberFont, Qt::AlignHCenter) } };
}

// Logo, date and title; wide: the title box of the insurance, casco,
// accessory and users layouts.
QList<ReportObject> titleObjects(const QString& title, bool wide)
{
    // The wide box measures 203.2 - 113.9 = 89.3, the other 193.2 - 118.3 = 74.9. Both start to
    // the right of the logo, which ends at 101.6, and below the date, which ends at 2.2 + 5.3 =
    // 7.5.
    const qreal left = wide ? 113.9 : 118.3;
    const qreal right = wide ? 203.2 : 193.2;
    return {
        ReportObject::image(
            QStringLiteral("Picture1"), QRectF(15.6, 0, 101.6 - 15.6, 26.1), ReportPicture::logo()),
        ReportObject::text(QStringLiteral("Memo5"), QRectF(158.5, 2.2, 203.2 - 158.5, dateHeight),
            { TemplatePart::currentDate() }, textFont, Qt::AlignRight),
        ReportObject::text(QStringLiteral("Memo1"), QRectF(left, 7.8, right - left, titleHeight),
            { TemplatePart::literal(title) }, titleFont, Qt::AlignLeft),
    };
}

// The vehicle heading: the thick rule, two lines of the vehicle in
// zauto_table's row, the thin rule; positions down from the band's top.
QList<ReportObject> headingObjects(qreal thickRule, qreal heading, qreal thinRule)
{
    // The fields name zauto_table whatever the report walks. In a report over another dataset they
    // give the current vehicle, in the main report the vehicle of the row being printed.
    const QList<TemplatePart> lines = Template("zauto_table")
                                          .text("Auto Registration Number:")
                                          .field("registration_number")
                                          .text(" Chassis Series:")
                                          .field("chassis_series")
                                          .text(" ")
                                          .newLine()
                                          .text("Date Register:")
                                          .field("date_register")
                                          .text(" Managed:")
                                          .field("managed")
                                          .text(" ")
                                          .parts();
    // The text box is 10.0 high and has to fit between the rules. The main report passes 1.1, 2.2
    // and 13.3, so the text runs from 2.2 to 12.2; the title band passes 28.8, 31.0 and 43.2, so
    // it runs from 31.0 to 41.0.
    return {
        ReportObject::rule(QStringLiteral("Line2"), textLeft, textRight, thickRule, 0.84),
        ReportObject::text(QStringLiteral("Memo2"),
            QRectF(textLeft, heading, textRight - textLeft, 10.0), lines, headingFont),
        ReportObject::rule(QStringLiteral("Line1"), textLeft, textRight, thinRule, 0.56),
    };
}

// The expiry lines of one record table, as the main report and the
// per-vehicle reports print them.
void inspectionLines(Template& t, bool trailingBlank)
{
    t.from("inspection_table")
        .text("Inspection Expiration Date:")
        .field("date_inspection")
        .text(" Days Before Inspection Expiration Date:")
        .field("days_before_inspection_expiration_date");
    // The blank comes before the line break. Only the inspection report's own layout asks for it;
    // the main report prints the line without it.
    if (trailingBlank)
        t.text(" ");
    // guser and date_change exist in several record tables; the from() above makes these the
    // inspection's.
    t.newLine().text("Registered by:").field("guser").text("  at  ").field("date_change");
}

void vignetteLines(Template& t)
{
    // Like the other functions for a kind's lines, this one begins with from(), so it does not
    // depend on the dataset the previous kind left in the template.
    t.from("vignette_table")
        .text("Vignette Expiration Date:")
        .field("date_vignette")
        .text(" Days Before Vignette Expiration Date:")
        .field("days_before_vignette_expiration_date")
        .newLine()
        .text("Registered by:")
        .field("guser")
        .text("  at  ")
        .field("date_change");
}

void policyLines(
    Template& t, const char* table, const char* label, const char* date, const char* days)
{
    // The label goes in twice: "Casco" gives "Casco Expiration Date:" and " Days Before Casco
    // Expiration Date:". The date and days columns are passed in because their names differ by
    // table, while broker, phone, insurer, guser and date_change are the same in both.
    t.from(table)
        .text(label)
        .text(" Expiration Date:")
        .field(date)
        .text(" Days Before ")
        .text(label)
        .text(" Expiration Date:")
        .field(days)
        .newLine()
        .text("Broker:")
        .field("broker")
        .text(" Phone:")
        .field("phone")
        .text(" Insurer:")
        .field("insurer")
        .newLine()
        .text("Registered by:")
        .field("guser")
        .text("  at  ")
        .field("date_change");
}

void insuranceLines(Template& t)
{
    policyLines(t, "insurance_table", "Insurance", "date_insurance",
        "days_before_insurance_expiration_date");
}

void cascoLines(Template& t)
{
    policyLines(t, "casco_table", "Casco", "date_casco", "days_before_casco_expiration_date");
}

void accessoryLines(Template& t)
{
    // One record holds two expiry dates, the extinguisher's and the kit's, so this kind takes
    // three lines.
    t.from("accessory_table")
        .text("Extinguisher Expiration Date:")
        .field("date_extinguisher")
        .text(" Days Before Extinguisher Expiration Date:")
        .field("days_before_expiration_extinguisher")
        .newLine()
        .text("Kit Expiration Date:")
        .field("date_kit")
        .text(" Days Before Kit Expiration Date:")
        .field("days_before_expiration_kit")
        .newLine()
        .text("Registered by:")
        .field("guser")
        .text("  at  ")
        .field("date_change");
}

// Where a kind's lines are printed: the main report, or the kind's own.
enum class Lines { MainReport, OwnReport };

void recordLines(Template& t, data::RecordKind kind, Lines where)
{
    // There is no default, so a compiler that checks switches over enums can point out a kind
    // without a case. At run time such a kind would add no lines.
    switch (kind) {
    case data::RecordKind::Inspection:
        inspectionLines(t, where == Lines::OwnReport);
        return;
    case data::RecordKind::Vignette:
        vignetteLines(t);
        return;
    case data::RecordKind::Insurance:
        insuranceLines(t);
        return;
    case data::RecordKind::Casco:
        cascoLines(t);
        return;
    case data::RecordKind::Accessory:
        accessoryLines(t);
        return;
    }
}

ReportLayout layout(const char* name, const QString& title, const char* dataSource)
{
    // Fills in what identifies the report; the bands are left empty for the caller to set.
    ReportLayout result;
    result.name = QString::fromLatin1(name);
    result.title = title;
    result.dataSource = QString::fromLatin1(dataSource);
    return result;
}

// Title band of the per-vehicle and users layouts: logo, date, title and the
// heading of the current vehicle.
Band vehicleTitleBand(const QString& title, bool wide)
{
    Band band { Band::Kind::ReportTitle, QStringLiteral("ReportTitle1"), 45.5,
        titleObjects(title, wide) };
    // The heading starts at 28.8, below the logo's end at 26.1, and its last rule at 43.2 still
    // lies inside the band's 45.5.
    band.objects << headingObjects(28.8, 31.0, 43.2);
    return band;
}

} // namespace

ReportLayout frReport1()
{
    const QString title = tr("Main Report");
    ReportLayout result = layout("frReport1", title, "frDBDataSetAuto");
    // The whole text of a vehicle is one template for one text object: warranty and lease from
    // zauto_table, the user from zuser_table, then the record kinds.
    Template memo("zauto_table");
    memo.text("Warranty Expiration_date:")
        .field("warranty_expiration_date")
        .text(" Days Before Warranty Expiration Date: ")
        .field("days_before_warranty_expiration_date")
        .newLine()
        .text("Lease Expiration Date:")
        .field("lease_expiration_date")
        .text(" Days Before Lease Expiration Date:")
        .field("days_before_lease_expiration_date")
        .newLine()
        .from("zuser_table")
        .text("Registered by:")
        .field("email")
        .text("  ")
        .newLine()
        .newLine();
    // Two line breaks leave one empty line between kinds. The first kind needs none, since the
    // text above already ends with two.
    for (const data::RecordKind kind : data::recordKinds) {
        if (kind != data::recordKinds.front())
            memo.newLine().newLine();
        recordLines(memo, kind, Lines::MainReport);
    }

    Band master { Band::Kind::MasterData, QStringLiteral("MasterData1"), 114.2,
        headingObjects(1.1, 2.2, 13.3) };
    // The box runs from 14.4 to 114.8, slightly past the band's 114.2, which a Band allows its
    // objects to do.
    master.objects << ReportObject::text(QStringLiteral("Memo4"),
        QRectF(textLeft, 14.4, textRight - textLeft, 100.4), memo.parts(), textFont);
    // The heading sits in the master band and is repeated for each vehicle, so the title band
    // holds only logo, date and title and needs just 26.6.
    result.bands = {
        { Band::Kind::ReportTitle, QStringLiteral("ReportTitle1"), 26.6,
            titleObjects(title, false) },
        master,
        footerBand(),
    };
    return result;
}

ReportLayout recordReport(data::RecordKind kind)
{
    // The qualifier is needed: inside this namespace the plain name finds the function being
    // defined, not the description in recordreports.h.
    const RecordReport& report = reports::recordReport(kind);
    const QString title = tr(report.title);
    ReportLayout result = layout(report.layout, title, report.dataSource);
    // The starting dataset is not used, because recordLines names its own table before the first
    // field.
    Template memo("");
    recordLines(memo, kind, Lines::OwnReport);
    // The heading belongs to the title band here, as all rows are records of one vehicle. The text
    // box runs from 1.7 to 15.6, past the band's 13.3.
    result.bands = {
        vehicleTitleBand(title, report.wideTitle),
        { Band::Kind::MasterData, QStringLiteral("MasterData2"), 13.3,
            { ReportObject::text(QStringLiteral("Memo6"),
                QRectF(textLeft, 1.7, textRight - textLeft, 13.9), memo.parts(), textFont) } },
        footerBand(),
    };
    return result;
}

ReportLayout frReportUsers()
{
    const QString title = tr("Users Report");
    ReportLayout result = layout("frReportUsers", title, "frDBDataSetUsers");
    const QList<TemplatePart> line = Template("zuser_table1")
                                         .text("User: ")
                                         .field("email")
                                         .text("  Data Register:")
                                         .field("data_register")
                                         .parts();
    // The single line's box ends at 1.7 + 5.0 = 6.7, exactly the height of the band.
    result.bands = {
        vehicleTitleBand(title, true),
        { Band::Kind::MasterData, QStringLiteral("MasterData2"), 6.7,
            { ReportObject::text(QStringLiteral("Memo6"),
                QRectF(textLeft, 1.7, textRight - textLeft, 5.0), line, textFont) } },
        footerBand(),
    };
    return result;
}

QList<ReportLayout> all()
{
    QList<ReportLayout> layouts { frReport1() };
    // Going through data::recordKinds gives a kind added there its layout here without further
    // change, provided recordLines has a case for it.
    for (const data::RecordKind kind : data::recordKinds)
        layouts << recordReport(kind);
    return layouts << frReportUsers();
}

} // namespace kavrel::reports::layouts
