/*
 * Holds the pages of a laid-out report as lists of placed items, searches their text, and stores
 * them in a binary form. Text items point to their font by its index in the style list, so styles
 * are saved ahead of the pages and load can check each index at once. save and load mirror each
 * other field by field and have to change together. The versions taking a path add the file
 * handling and name the file in their errors.
 */
#include "preparedreport.h"

#include "reportpicture.h"

#include "base/usererror.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace kavrel::reports {

namespace {

const QByteArray& magic()
{
    static const QByteArray bytes("KVRPREP1");
    return bytes;
}

// Fixed, so that the stored bytes do not change with the Qt version the program is built with.
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::reports::PreparedReport", text);
}

UserError notAReport()
{
    return UserError(tr("The file is not a prepared report of Kavrel Alerts."));
}

bool sane(qreal value, qreal limit)
{
    // Only the size is limited: -5 passes with a limit of 10. Callers that need a positive value
    // check the sign themselves.
    return std::isfinite(value) && std::abs(value) <= limit;
}

} // namespace

PreparedReport::PreparedReport(QString title, const QSizeF& paperSize)
    : m_title(std::move(title))
    , m_paperSize(paperSize)
{
}

quint8 PreparedReport::styleIndex(const ReportFont& font)
{
    // Equal fonts share one entry, and entries are only appended, so an index once given stays
    // valid. With two styles stored, a new one gets 2, and asking for it again returns 2.
    const qsizetype index = m_styles.indexOf(font);
    if (index >= 0)
        return quint8(index);
    // A text item keeps its style as one byte, and a saved report holds at
    // most maxStyles: one more would print in another item's style.
    if (m_styles.size() >= maxStyles)
        throw UserError(tr("A report cannot have more than %1 text styles.").arg(maxStyles));
    m_styles.append(font);
    return quint8(m_styles.size() - 1);
}

PreparedReport::Page& PreparedReport::addPage()
{
    m_pages.append(Page());
    // The reference points into m_pages, and adding another page may move the list. Finish one
    // page before adding the next.
    return m_pages.last();
}

QStringList PreparedReport::pageTexts(int page) const
{
    // The texts come in the order of the page's items; page has to be a valid index.
    QStringList texts;
    for (const Item& item : m_pages.at(page).items) {
        if (item.kind == ItemKind::Text)
            texts << item.text;
    }
    return texts;
}

QList<PreparedReport::Hit> PreparedReport::find(const QString& text, Qt::CaseSensitivity cs) const
{
    QList<Hit> hits;
    // An empty text would be found at every position and move the search on by nothing, so the
    // loop below would not end.
    if (text.isEmpty())
        return hits;
    for (int p = 0; p < m_pages.size(); ++p) {
        const QList<Item>& items = m_pages.at(p).items;
        for (int i = 0; i < items.size(); ++i) {
            if (items.at(i).kind != ItemKind::Text)
                continue;
            // The search goes on behind each hit, so hits do not overlap: "aa" in "aaaa" is found
            // at 0 and 2, in "aaa" only at 0. A text split over two items is not found.
            for (qsizetype from = items.at(i).text.indexOf(text, 0, cs); from >= 0;
                 from = items.at(i).text.indexOf(text, from + text.size(), cs))
                hits.append(Hit { p, i, int(from), int(text.size()) });
        }
    }
    return hits;
}

// ---- saving and loading ----------------------------------------------------

void PreparedReport::save(QIODevice& device) const
{
    // Written straight to the device, without the length a QDataStream would put before a byte
    // array, because load compares the raw bytes.
    device.write(magic());
    QDataStream out(&device);
    out.setVersion(streamVersion);
    // qreal can be a float in some builds of Qt. The casts to double and this precision keep the
    // format the same in all of them.
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    out << m_title << double(m_paperSize.width()) << double(m_paperSize.height());
    out << quint32(m_styles.size());
    for (const ReportFont& style : m_styles)
        out << double(style.pointSize) << style.bold;
    out << quint32(m_pages.size());
    for (const Page& page : m_pages) {
        out << quint32(page.items.size());
        for (const Item& item : page.items) {
            // The order and the types have to match the reading in load exactly; the stream holds
            // no field names.
            out << quint8(item.kind) << item.style << item.alignment << double(item.rect.x())
                << double(item.rect.y()) << double(item.rect.width()) << double(item.rect.height())
                << item.text;
        }
    }
}

void PreparedReport::save(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw UserError(tr("Cannot create the file %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    save(file);
    // The device version of save reports nothing, so a failed write shows only here, in the file's
    // error. Without a successful commit the old file stays as it was.
    if (file.error() != QFileDevice::NoError || !file.commit())
        throw UserError(tr("Cannot write the file %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
}

PreparedReport PreparedReport::load(QIODevice& device)
{
    // A file shorter than the mark gives fewer bytes and is refused by the same comparison.
    if (device.read(magic().size()) != magic())
        throw notAReport();
    QDataStream in(&device);
    in.setVersion(streamVersion);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    // Everything read is checked before it is used: a damaged or foreign
    // file is refused as a whole. Counts are never trusted for allocations;
    // the lists grow only with items actually read.
    const qreal limit = 10000; // millimetres: ten metres of paper
    PreparedReport report;
    double width = 0;
    double height = 0;
    in >> report.m_title >> width >> height;
    // The stream keeps its first error, so one check after several reads covers them all.
    if (in.status() != QDataStream::Ok || !sane(width, limit) || !sane(height, limit) || width <= 0
        || height <= 0)
        throw notAReport();
    report.m_paperSize = QSizeF(width, height);
    quint32 styles = 0;
    in >> styles;
    if (in.status() != QDataStream::Ok || styles > quint32(maxStyles))
        throw notAReport();
    for (quint32 s = 0; s < styles; ++s) {
        double pointSize = 0;
        bool bold = false;
        in >> pointSize >> bold;
        if (in.status() != QDataStream::Ok || !sane(pointSize, 1000) || pointSize <= 0)
            throw notAReport();
        // Appended directly, not through styleIndex: if a file held the same style twice, merging
        // them would shift the indexes its items use.
        report.m_styles.append(ReportFont { pointSize, bold });
    }
    quint32 pages = 0;
    in >> pages;
    if (in.status() != QDataStream::Ok)
        throw notAReport();
    // The page count has no limit of its own. If the file says 5 but holds 2 pages, reading the
    // third one's item count fails and the file is refused.
    for (quint32 p = 0; p < pages; ++p) {
        quint32 items = 0;
        in >> items;
        if (in.status() != QDataStream::Ok)
            throw notAReport();
        Page& page = report.addPage();
        for (quint32 i = 0; i < items; ++i) {
            quint8 kind = 0;
            Item item;
            double x = 0, y = 0, w = 0, h = 0;
            in >> kind >> item.style >> item.alignment >> x >> y >> w >> h >> item.text;
            // The kind is compared as a number before the cast below, which relies on Rule having
            // the highest value of ItemKind.
            if (in.status() != QDataStream::Ok || kind > quint8(ItemKind::Rule) || !sane(x, limit)
                || !sane(y, limit) || !sane(w, limit) || !sane(h, limit) || w < 0 || h < 0)
                throw notAReport();
            item.kind = ItemKind(kind);
            item.rect = QRectF(x, y, w, h);
            switch (item.kind) {
            case ItemKind::Text:
                // With three styles the indexes 0 to 2 pass. Style and alignment are checked for
                // text items only.
                if (item.style >= report.m_styles.size()
                    || (item.alignment != Qt::AlignLeft && item.alignment != Qt::AlignRight
                        && item.alignment != Qt::AlignHCenter))
                    throw notAReport();
                break;
            case ItemKind::Picture:
                // A picture item keeps the picture's name in text; a name ReportPicture does not
                // know is refused here, not when the page is painted.
                if (!ReportPicture::exists(item.text))
                    throw notAReport();
                break;
            case ItemKind::Rule:
                break;
            }
            page.items.append(std::move(item));
        }
    }
    // Bytes left over after the last page mean that the counts do not describe this file.
    if (!device.atEnd())
        throw notAReport();
    return report;
}

PreparedReport PreparedReport::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(tr("Cannot open the file %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    // Only the reading is inside the try, because the error for a failed open above names the path
    // already.
    try {
        return load(file);
    } catch (const UserError& error) {
        throw UserError(QDir::toNativeSeparators(path) + u'\n' + error.text());
    }
}

} // namespace kavrel::reports
