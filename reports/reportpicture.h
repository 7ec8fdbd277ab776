#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;
class QSvgRenderer;

namespace kavrel::reports {

// A built-in picture that reports show, drawn from its vector form so that
// it stays sharp at any scale, on paper as on the screen. Reports and saved
// prepared reports refer to pictures by name only.
class ReportPicture {
public:
    // The picture of that name; an unknown name gives an invalid picture.
    explicit ReportPicture(const QString& name);
    ~ReportPicture();
    ReportPicture(ReportPicture&&) noexcept;
    ReportPicture& operator=(ReportPicture&&) noexcept;

    static bool exists(const QString& name);
    // The product logo: the steering wheel and the product name on a blue band.
    static QString logo() { return QStringLiteral("logo"); }

    bool isValid() const;
    // Its own size in pixels (the logo: 300 x 85).
    QSizeF size() const;
    // The largest rectangle of the picture's proportions inside box, at the
    // box's top-left corner.
    QRectF fitted(const QRectF& box) const;
    void paint(QPainter& painter, const QRectF& target) const;

private:
    std::unique_ptr<QSvgRenderer> m_renderer;
};

} // namespace kavrel::reports
