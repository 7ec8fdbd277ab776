#pragma once

#include <QStringList>

namespace kavrel::app {

// The source of the About page, one HTML line per entry, as the main window
// keeps it in its hidden Memo1. The page presents the hosting behind the
// service: the provider, a short statement and three PostgreSQL offers with
// their monthly prices. Every link in it is a web address.
QStringList aboutPageSource();

} // namespace kavrel::app
