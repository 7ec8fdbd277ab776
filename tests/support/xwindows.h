#pragma once

// What the window manager of an X display holds about the windows, read
// with xprop on $DISPLAY: for tests that run on the test command's X display.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kavrel::test::xwindows {

// _NET_WM_NAME, the title the desktop shows; empty when the window has none.
QString title(WId window);
// _NET_WM_STATE: the state atoms, such as _NET_WM_STATE_ABOVE.
QStringList state(WId window);
// _NET_CLIENT_LIST_STACKING of the root window: the managed windows, bottom
// to top.
QList<WId> stacking();
// Where the window stands in the stacking order; -1 when it is not managed.
inline int level(WId window)
{
    return int(stacking().indexOf(window));
}
// A managed window whose WM_NAME is `name`, or 0.
WId findByName(const QString& name);
// A managed window of another program whose WM_CLASS names `name` (its
// instance or its class), or 0.
WId findByClass(const QString& name);
// Asks the window manager to activate the window, as a click on it would.
bool activate(WId window);
// Runs xdotool with these arguments, its commands chained as a person's
// input (e.g. "windowactivate --sync W type TEXT key Return"); whether it
// succeeded.
bool xdotool(const QStringList& arguments);

} // namespace kavrel::test::xwindows
