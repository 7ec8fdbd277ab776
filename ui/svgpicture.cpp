/*
 * Draws an SVG through a renderer the widget owns, rendering it anew into the widget's current
 * rectangle at each paint, so a resize needs no extra handling.
 */
#include "svgpicture.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kavrel::ui {

SvgPicture::SvgPicture(const QString& resource, QWidget* parent)
    : QWidget(parent)
    , m_renderer(new QSvgRenderer(resource, this))
{
    m_renderer->setAspectRatioMode(Qt::KeepAspectRatio);
}

void SvgPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_renderer->render(&painter, rect());
}

} // namespace kavrel::ui
