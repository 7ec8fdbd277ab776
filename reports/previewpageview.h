#pragma once

#include "preparedreport.h"

#include <QAbstractScrollArea>
#include <QList>

#include <memory>

namespace kavrel::reports {

class ReportRenderer;

// The pages of a prepared report one below the other, painted straight from
// the report's items for the pages in view only (no page images are kept,
// whatever the number of pages). Shows the hits of a search, the current one
// stronger.
class PreviewPageView : public QAbstractScrollArea {
    Q_OBJECT

public:
    enum class ZoomMode { Fixed, PageWidth, WholePage };

    explicit PreviewPageView(QWidget* parent = nullptr);
    ~PreviewPageView() override;

    // The report must outlive the view or be replaced before it goes.
    void setReport(const PreparedReport* report);

    // 1.0 shows the paper at its real size.
    qreal zoom() const { return m_zoom; }
    ZoomMode zoomMode() const { return m_zoomMode; }
    void setZoom(qreal zoom);
    void setZoomMode(ZoomMode mode);

    void setHits(const QList<PreparedReport::Hit>& hits, int current);
    // Scrolls so that the hit is in view.
    void showHit(const PreparedReport::Hit& hit);
    void showPage(int page);
    // The page at the middle of the view.
    int currentPage() const;
    // Where a page lies in the view's viewport.
    QRectF pageRect(int page) const;

signals:
    void currentPageChanged(int page);
    void zoomChanged(qreal zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QSizeF pageSize() const;
    void updateZoom();
    void updateScrollBars();
    int pageStride() const;

    const PreparedReport* m_report = nullptr;
    std::unique_ptr<ReportRenderer> m_renderer;
    qreal m_zoom = 1.0;
    ZoomMode m_zoomMode = ZoomMode::PageWidth;
    QList<PreparedReport::Hit> m_hits;
    int m_currentHit = -1;
    int m_lastPage = -1;
};

} // namespace kavrel::reports
