/*
 * Builds the QFont for a report style from its size and weight, on a family looked up once.
 */
#include "reportfont.h"

#include <QFontDatabase>
#include <QStringList>

namespace kavrel::reports {

// The first call needs a QGuiApplication; the static's initialisation is thread-safe, so layout
// threads may race to it.
QString ReportFont::family()
{
    // The installed fonts do not change while the client runs.
    static const QString installed = QFontDatabase::families().contains(QStringLiteral("Arial"))
        ? QStringLiteral("Arial")
        : QStringLiteral("Liberation Sans");
    return installed;
}

QFont ReportFont::font() const
{
    QFont result(family());
    result.setPointSizeF(pointSize);
    result.setBold(bold);
    result.setItalic(false);
    result.setHintingPreference(QFont::PreferNoHinting);
    result.setStyleStrategy(QFont::PreferOutline);
    return result;
}

} // namespace kavrel::reports
