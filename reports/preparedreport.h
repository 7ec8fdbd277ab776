#pragma once

#include "reportfont.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QIODevice;

namespace kavrel::reports {

// The pages of a filled report: for each page a list of positioned items
// (lines of text, pictures, rules), in millimetres from the top-left corner
// of the paper. It holds no pixels, so a report of thousands of pages stays
// small; ReportRenderer paints it onto any device.
//
// A text item is one line of a text box, laid out once when the report was
// filled: its rectangle is the line's box (the text box's width, one line
// high) and the text is printed in it with the item's alignment.
//
// File format of a saved prepared report (".kvrp"), written with QDataStream
// (version Qt_6_4, big-endian, IEEE doubles, QString as length-prefixed
// UTF-16):
//
//   bytes "KVRPREP1"              format name and version
//   QString  title                 the report's title
//   double   width, height         paper size, millimetres
//   quint32  n                     number of text styles, then n times:
//     double pointSize, bool bold
//   quint32  pages                 number of pages, then for each page:
//     quint32 items                number of items, then for each item:
//       quint8  kind               0 text, 1 picture, 2 rule
//       quint8  style              text: index of its style, else 0
//       quint8  alignment          text: Qt::AlignLeft, AlignRight or AlignHCenter
//       double  x, y, width, height  millimetres from the paper's top-left
//       QString text               text: the line; picture: the name of a
//                                  built-in picture; rule: empty
//
// A rule is a black bar filling its rectangle. Pictures are referred to by
// name only: a file never carries image data of its own.
class PreparedReport {
public:
    enum class ItemKind : quint8 { Text = 0, Picture = 1, Rule = 2 };
    struct Item {
        ItemKind kind = ItemKind::Text;
        quint8 style = 0;
        quint8 alignment = Qt::AlignLeft;
        QRectF rect;
        QString text;

        bool operator==(const Item&) const = default;
    };
    struct Page {
        QList<Item> items;
        bool operator==(const Page&) const = default;
    };
    // Where a text was found: a stretch of one text item.
    struct Hit {
        int page = 0;
        int item = 0;
        int from = 0;
        int length = 0;
        bool operator==(const Hit&) const = default;
    };

    PreparedReport() = default;
    PreparedReport(QString title, const QSizeF& paperSize);

    const QString& title() const { return m_title; }
    const QSizeF& paperSize() const { return m_paperSize; }

    const QList<ReportFont>& styles() const { return m_styles; }
    // The styles a report may have: a text item holds its style's index in
    // one byte.
    static constexpr int maxStyles = 255;
    // The index of a style, added when it is new. Throws UserError when
    // the report already has maxStyles others.
    quint8 styleIndex(const ReportFont& font);

    int pageCount() const { return int(m_pages.size()); }
    const QList<Page>& pages() const { return m_pages; }
    const Page& page(int index) const { return m_pages.at(index); }
    Page& addPage();

    // The text items of a page, top to bottom as they were laid out.
    QStringList pageTexts(int page) const;
    // Every place where text occurs, page by page.
    QList<Hit> find(const QString& text, Qt::CaseSensitivity cs = Qt::CaseInsensitive) const;

    // Writes the report in the format above. The file is written to a
    // temporary file beside it and replaces it only when complete. Throws
    // UserError naming the file and the cause.
    void save(const QString& path) const;
    void save(QIODevice& device) const;
    // Reads a saved report; throws UserError when the file cannot be read
    // or is not a prepared report.
    static PreparedReport load(const QString& path);
    static PreparedReport load(QIODevice& device);

    bool operator==(const PreparedReport&) const = default;

private:
    QString m_title;
    QSizeF m_paperSize { 210, 297 };
    QList<ReportFont> m_styles;
    QList<Page> m_pages;
};

} // namespace kavrel::reports
