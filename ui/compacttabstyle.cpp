#include "compacttabstyle.h"

namespace kavrel::ui {

CompactTabStyle::CompactTabStyle(QObject* parent)
{
    setParent(parent);
}

int CompactTabStyle::pixelMetric(
    PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    // Half the room beside a tab's caption; the caption itself keeps its size.
    return metric == PM_TabBarTabHSpace ? value / 2 : value;
}

} // namespace kavrel::ui
