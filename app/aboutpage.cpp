/*
 * Builds the About page as a list of HTML lines in document order, which the window joins with
 * line breaks and loads into its viewer. Visible texts pass through tr(), while tags and link
 * addresses stay outside the translations. The comparison table works by position: headings, plan
 * cells and price links are three rows that must keep the same column order.
 */
#include "aboutpage.h"

#include <QCoreApplication>

namespace kavrel::app {

namespace {

// The page declares ISO-8859-1, so the texts stay within ASCII.
QString tr(const char* text)
{
    // A free function has no class name to serve as translation context, so the context is spelled
    // out here. A translation is found only under exactly this string.
    return QCoreApplication::translate("kavrel::app::AboutPage", text);
}

// The trailing slash matters: the price address below is made by appending a path straight to this
// value.
const QString providerSite = QStringLiteral("https://www.lindenhall-hosting.example/");

QString priceLink(const QString& address, const QString& text)
{
    // Both markers are replaced in one call, so a percent sequence inside the address, such as
    // %20, is not taken for another marker. Neither value is escaped, so both must be fit for HTML
    // as passed.
    return QStringLiteral("<td align=\"center\"><a href=\"%1\" target=\"_blank\">%2</a></td>")
        .arg(address, text);
}

} // namespace

QStringList aboutPageSource()
{
    const QString cellBreak = QStringLiteral("<br>");
    // The first two offers are billed by the hour: 730 hours make a month.
    const QStringList cloudPlan { tr("4 vCPU"), tr("12 GB memory"), tr("20 GB storage"),
        tr("730 hours per month"), tr("No additional backup storage") };
    // Adds a sixth entry to a copy; cloudPlan keeps its five entries for the second column.
    const QStringList firstPlan = cloudPlan + QStringList { tr("1 instance, Frankfurt") };
    const QStringList ownPlan { tr("Plan: Lindenhall Business SQL"), tr("4 vCPU"),
        tr("12 GB memory"), tr("20 GB storage"), tr("1 database"), tr("SSD storage"),
        tr("Unlimited concurrent connections") };

    // The provider sentence receives its link through %1, so a translation must keep that marker.
    return {
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral(
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"),
        QStringLiteral("<title></title>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<p align=\"center\"><font size=\"+1\"><b>")
            + tr("This application uses the service of %1 to work.")
                  .arg(QStringLiteral("<a href=\"%1\">%2</a>")
                           .arg(providerSite, tr("Lindenhall Hosting")))
            + QStringLiteral("</b></font></p>"),
        QStringLiteral("<p>")
            + tr("We are not a big campaign with thousands of clients and huge investments in "
                 "obsolete technologies, we are versatile and our few customers offer what is "
                 "newer, more efficient and reliable.")
            + QStringLiteral("</p>"),
        QStringLiteral("<table border=\"1\" cellspacing=\"2\" cellpadding=\"2\" width=\"100%\" "
                       "align=\"left\">"),
        QStringLiteral("<tr>"),
        QStringLiteral("<td align=\"center\"><b>") + tr("Stratocloud Managed PostgreSQL")
            + QStringLiteral("</b></td>"),
        QStringLiteral("<td align=\"center\"><b>") + tr("Cirrus Cloud Database for PostgreSQL")
            + QStringLiteral("</b></td>"),
        QStringLiteral("<td align=\"center\"><b>") + tr("Lindenhall PostgreSQL Hosting")
            + QStringLiteral("</b></td>"),
        QStringLiteral("</tr>"),
        QStringLiteral("<tr>"),
        QStringLiteral("<td valign=\"top\">") + firstPlan.join(cellBreak) + QStringLiteral("</td>"),
        QStringLiteral("<td valign=\"top\">") + cloudPlan.join(cellBreak) + QStringLiteral("</td>"),
        QStringLiteral("<td valign=\"top\">") + ownPlan.join(cellBreak) + QStringLiteral("</td>"),
        QStringLiteral("</tr>"),
        QStringLiteral("<tr>"),
        priceLink(QStringLiteral("https://www.stratocloud.example/pricing/managed-postgresql"),
            tr("Cost: $222.38 per 1 montd (USD)")),
        priceLink(QStringLiteral("https://cloud.cirrus.example/postgresql/pricing"),
            tr("Cost: $307.00 per 1 montd (USD)")),
        priceLink(providerSite + QStringLiteral("postgresql-hosting/prices"),
            tr("Cost: $46.80 per 1 montd (USD)")),
        QStringLiteral("</tr>"),
        QStringLiteral("</table>"),
        QStringLiteral("<p>&nbsp;</p>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
}

} // namespace kavrel::app
