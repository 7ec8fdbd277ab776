/*
 * Maps a picture name to an embedded SVG and draws it through a renderer that exists only for
 * known names; size, fitting and painting tolerate its absence.
 */
#include "reportpicture.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kavrel::reports {

namespace {

QString resourceOf(const QString& name)
{
    if (name == ReportPicture::logo())
        return QStringLiteral(":/kavrel/reports/pictures/logo.svg");
    return {};
}

} // namespace

ReportPicture::ReportPicture(const QString& name)
{
    const QString resource = resourceOf(name);
    if (!resource.isEmpty())
        m_renderer = std::make_unique<QSvgRenderer>(resource);
}

// Defaulted here, where QSvgRenderer is a complete type, as unique_ptr's deleter requires.
ReportPicture::~ReportPicture() = default;
ReportPicture::ReportPicture(ReportPicture&&) noexcept = default;
ReportPicture& ReportPicture::operator=(ReportPicture&&) noexcept = default;

bool ReportPicture::exists(const QString& name)
{
    return !resourceOf(name).isEmpty();
}

bool ReportPicture::isValid() const
{
    // The null test also covers a moved-from picture.
    return m_renderer && m_renderer->isValid();
}

QSizeF ReportPicture::size() const
{
    return isValid() ? QSizeF(m_renderer->defaultSize()) : QSizeF();
}

// A 300 x 85 picture in a 60 x 30 box gives 60 x 17; without a usable size, the box returns
// unchanged.
QRectF ReportPicture::fitted(const QRectF& box) const
{
    const QSizeF own = size();
    if (own.isEmpty())
        return box;
    return QRectF(box.topLeft(), own.scaled(box.size(), Qt::KeepAspectRatio));
}

void ReportPicture::paint(QPainter& painter, const QRectF& target) const
{
    if (isValid())
        m_renderer->render(&painter, target);
}

} // namespace kavrel::reports
