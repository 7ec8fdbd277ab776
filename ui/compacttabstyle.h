#pragma once

#include <QProxyStyle>

namespace kavrel::ui {

// The application's style with tighter tab padding: a row of tabs whose
// captions would not fit its window at the usual padding keeps the window's
// font and every caption in sight, without scroll arrows. Set it on the tab
// bar that needs it; the tab bar should own it.
class CompactTabStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit CompactTabStyle(QObject* parent = nullptr);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;
};

} // namespace kavrel::ui
