#pragma once

#include <QWidget>

class QSvgRenderer;

namespace kavrel::ui {

// A picture drawn from an SVG resource, scaled in proportion to fit the
// widget and sharp at any screen scaling.
class SvgPicture : public QWidget {
    Q_OBJECT

public:
    explicit SvgPicture(const QString& resource, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer* m_renderer;
};

} // namespace kavrel::ui
