#pragma once

#include <QString>

namespace kavrel::app {

class DesktopServices;
class HtmlViewer;

// The link handler of the About page. SRC is the link's target as the page
// gives it; sender is the view it was clicked in, whose file-name expansion
// the handler uses. Returns Handled: true when the link has been dealt with,
// false to leave it to the view.
//
// Web and mail addresses go to the system's default browser or mail program.
// Local targets (no scheme, a drive letter, or a "file:" address) may carry
// parameters after a blank or "?": ".wav" files are accepted and ignored,
// ".exe" files are started with the parameters as their argument, ".mid" and
// ".avi" files are opened with their default application; anything else is
// left to the view.
//
// Throws UserError, naming the program, when an ".exe" cannot be started.
bool HotSpotClick(const HtmlViewer& sender, const QString& SRC, DesktopServices& desktop);

} // namespace kavrel::app
