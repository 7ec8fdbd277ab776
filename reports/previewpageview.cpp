/*
 * Stacks the pages of a report in one tall strip and paints the part in view, with search hits
 * laid over the text. Page positions are not stored: they are worked out from the zoom and the
 * scroll bars, so a new report, zoom or window size has to renew the scroll ranges before a
 * position is set. Scrolling comes back through scrollContentsBy, which repaints and announces a
 * change of page. Pages and hits are measured in unzoomed viewport pixels and multiplied by the
 * zoom.
 */
#include "previewpageview.h"

#include "reportrenderer.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace kavrel::reports {

namespace {

constexpr int gap = 12; // pixels around and between the pages
constexpr qreal minimumZoom = 0.1;
constexpr qreal maximumZoom = 8.0;

} // namespace

PreviewPageView::PreviewPageView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("PreviewPageView"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

// Defined here because the unique_ptr needs the complete ReportRenderer to delete it, and the
// header only declares that class.
PreviewPageView::~PreviewPageView() = default;

void PreviewPageView::setReport(const PreparedReport* report)
{
    m_report = report;
    m_renderer = report ? std::make_unique<ReportRenderer>(*report) : nullptr;
    // Hits are indexes into the report they were found in, so those of the old report must go.
    m_hits.clear();
    m_currentHit = -1;
    m_lastPage = -1;
    updateZoom();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    // Sent explicitly: a bar that already stands at 0 does not move, and scrollContentsBy would
    // then announce nothing.
    emit currentPageChanged(currentPage());
}

QSizeF PreviewPageView::pageSize() const
{
    // Without a report the result is Qt's invalid size, -1 by -1, which is why users of the size
    // guard their steps with qMax.
    if (!m_renderer)
        return {};
    return m_renderer->pageSize(viewport()) * m_zoom;
}

int PreviewPageView::pageStride() const
{
    // Rounded up so that page tops fall on whole pixels: a page 1122.5 pixels high gives 1123 + 12
    // = 1135, and page 2 starts at 2 * 1135 + 12 = 2282 in the strip.
    return qCeil(pageSize().height()) + gap;
}

void PreviewPageView::setZoom(qreal zoom)
{
    // Set before the early return, so that asking for the zoom already in use still ends the
    // fitting to the window.
    m_zoomMode = ZoomMode::Fixed;
    const qreal bounded = std::clamp(zoom, minimumZoom, maximumZoom);
    if (qFuzzyCompare(bounded, m_zoom))
        return;
    // Keep the point at the top of the view where it is in the report.
    const qreal position = verticalScrollBar()->value() / qMax<qreal>(1, pageStride());
    // The position is counted in strides because the gaps do not grow with the zoom: value 2270 at
    // a stride of 1135 is 2.0, which at a stride of 2257 becomes 4514. The range is renewed first,
    // or the bar would cut the new value off at its old maximum.
    m_zoom = bounded;
    updateScrollBars();
    verticalScrollBar()->setValue(qRound(position * pageStride()));
    viewport()->update();
    emit zoomChanged(m_zoom);
}

void PreviewPageView::setZoomMode(ZoomMode mode)
{
    m_zoomMode = mode;
    updateZoom();
}

void PreviewPageView::updateZoom()
{
    if (m_renderer && m_zoomMode != ZoomMode::Fixed) {
        const QSizeF page = m_renderer->pageSize(viewport());
        // A page 800 pixels wide in a viewport of 1024 gets (1024 - 24) / 800 = 1.25. A viewport
        // narrower than the two gaps gives a negative factor, which the clamp raises to the
        // minimum.
        const qreal byWidth = (viewport()->width() - 2 * gap) / page.width();
        const qreal byHeight = (viewport()->height() - 2 * gap) / page.height();
        const qreal zoom
            = std::clamp(m_zoomMode == ZoomMode::PageWidth ? byWidth : std::min(byWidth, byHeight),
                minimumZoom, maximumZoom);
        if (!qFuzzyCompare(zoom, m_zoom)) {
            m_zoom = zoom;
            emit zoomChanged(m_zoom);
        }
    }
    // Needed in Fixed mode too, where a resize changes the scroll ranges but not the zoom.
    updateScrollBars();
    viewport()->update();
}

void PreviewPageView::updateScrollBars()
{
    const int pages = m_report ? m_report->pageCount() : 0;
    const QSizeF page = pageSize();
    const int height = gap + pages * pageStride();
    const int width = qCeil(page.width()) + 2 * gap;
    verticalScrollBar()->setRange(0, qMax(0, height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(qMax(1, int(page.height() / 20)));
    horizontalScrollBar()->setRange(0, qMax(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(qMax(1, int(page.width() / 20)));
}

QRectF PreviewPageView::pageRect(int page) const
{
    const QSizeF size = pageSize();
    // A narrow page is centred, 800 pixels in 1000 starting at 100; a wide one starts at the gap
    // and moves with the horizontal bar.
    const qreal left = qMax<qreal>(gap, (viewport()->width() - size.width()) / 2)
        - horizontalScrollBar()->value();
    const qreal top = gap + qreal(page) * pageStride() - verticalScrollBar()->value();
    return QRectF(QPointF(std::round(left), std::round(top)), size);
}

int PreviewPageView::currentPage() const
{
    if (!m_report || m_report->pageCount() == 0)
        return -1;
    // The page at the middle of the view.
    const int y = verticalScrollBar()->value() + viewport()->height() / 2;
    return std::clamp(y / qMax(1, pageStride()), 0, m_report->pageCount() - 1);
}

void PreviewPageView::showPage(int page)
{
    verticalScrollBar()->setValue(page * pageStride());
}

void PreviewPageView::showHit(const PreparedReport::Hit& hit)
{
    if (!m_report || hit.page < 0 || hit.page >= m_report->pageCount())
        return;
    const PreparedReport::Item& item = m_report->page(hit.page).items.at(hit.item);
    const QRectF area = m_renderer->textRange(item, hit.from, hit.length, viewport());
    // Positions in the whole strip, so that they compare with the bar's value. On page 2 with a
    // stride of 1135 and zoom 1, an area at 100 has its top at 2270 + 12 + 100 = 2382.
    const int top = hit.page * pageStride() + gap + int(area.top() * m_zoom);
    const int bottom = hit.page * pageStride() + gap + int(area.bottom() * m_zoom);
    // A hit out of view, or on another page than the one shown, comes to the
    // upper third of the view: the page shown is then the hit's.
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value() || bottom > bar->value() + viewport()->height()
        || currentPage() != hit.page)
        bar->setValue(top - viewport()->height() / 3);
    // When the view can scroll sideways the page starts at the gap. Leaving the gap out on the
    // left and adding it twice on the right therefore asks for one gap of room on either side of
    // the hit.
    const int left = int(area.left() * m_zoom);
    const int right = int(area.right() * m_zoom) + 2 * gap;
    QScrollBar* across = horizontalScrollBar();
    if (left < across->value() || right > across->value() + viewport()->width())
        across->setValue(left - viewport()->width() / 3);
}

void PreviewPageView::setHits(const QList<PreparedReport::Hit>& hits, int current)
{
    // The hits must be ordered by page, as paintEvent searches them by halving. A negative current
    // marks none; otherwise it must be an index into hits.
    m_hits = hits;
    m_currentHit = current;
    viewport()->update();
}

void PreviewPageView::paintEvent(QPaintEvent* event)
{
    if (!m_report || m_report->pageCount() == 0)
        return;
    QPainter painter(viewport());
    const int stride = qMax(1, pageStride());
    const int scroll = verticalScrollBar()->value();
    // This may start one page early: scroll 1140 at a stride of 1135 gives page 0, which ends just
    // above the view and is dropped by the intersects test below.
    const int first = std::clamp((scroll - gap) / stride, 0, m_report->pageCount() - 1);
    const int last
        = std::clamp((scroll + viewport()->height()) / stride, 0, m_report->pageCount() - 1);
    for (int page = first; page <= last; ++page) {
        const QRectF rect = pageRect(page);
        if (!rect.intersects(event->rect()))
            continue;
        painter.fillRect(rect.translated(3, 3), QColor(0, 0, 0, 60));
        painter.fillRect(rect, Qt::white);
        // Clip, origin and scale hold for one page; without the restore the next page would be
        // placed inside this one's coordinates.
        painter.save();
        painter.setClipRect(rect);
        painter.translate(rect.topLeft());
        painter.scale(m_zoom, m_zoom);
        m_renderer->paintPage(page, painter);
        // Hits are in page order: only those of this page are looked at.
        const auto from = std::lower_bound(m_hits.cbegin(), m_hits.cend(), page,
            [](const PreparedReport::Hit& hit, int p) { return hit.page < p; });
        for (auto hit = from; hit != m_hits.cend() && hit->page == page; ++hit) {
            const bool current = m_currentHit >= 0 && *hit == m_hits.at(m_currentHit);
            const QRectF area = m_renderer->textRange(
                m_report->page(page).items.at(hit->item), hit->from, hit->length, viewport());
            painter.fillRect(area, current ? QColor(255, 140, 0, 140) : QColor(255, 230, 0, 110));
        }
        painter.restore();
    }
}

void PreviewPageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateZoom();
}

void PreviewPageView::scrollContentsBy(int, int)
{
    viewport()->update();
    const int page = currentPage();
    // Scrolling within a page repaints but sends no signal.
    if (page != m_lastPage) {
        m_lastPage = page;
        emit currentPageChanged(page);
    }
}

void PreviewPageView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Qt counts 120 for one notch of a usual wheel, so three notches zoom by 1.1 cubed, about
        // 1.33, and finer devices zoom by fractions of a notch.
        const qreal steps = event->angleDelta().y() / 120.0;
        setZoom(m_zoom * std::pow(1.1, steps));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

} // namespace kavrel::reports
