#pragma once

#include <QString>
#include <QTextBrowser>

#include <functional>

namespace kavrel::app {

// The HTML view of the About page. It keeps no history of visited pages, its
// text can be selected and it shows its border while it has the focus.
//
// Every clicked link goes first to the link handler with its target exactly as
// the page gives it. The handler returns true when it has dealt with the link;
// false leaves the link to the view, which follows it when it can show the
// target (an anchor of the page, or a local HTML, text or Markdown file) and
// otherwise stays where it is.
class HtmlViewer : public QTextBrowser {
    Q_OBJECT

public:
    // Returns whether the link was handled. The view calls it from its event
    // handlers, so it must not throw: the window runs it through its command
    // runner and counts a handler stopped by an error as handled.
    using LinkHandler = std::function<bool(const QString& src)>;

    explicit HtmlViewer(QWidget* parent = nullptr);

    void setLinkHandler(LinkHandler handler);

    // Shows an HTML document with an empty base reference: links and
    // resources in it resolve against nothing but the file system.
    void loadDocument(const QString& html);

    // Expands a file name to a full local file name, with no base: a "file:"
    // address becomes its local file, an absolute name or one with a drive
    // letter stays as it is, and any other name is taken from the current
    // folder.
    QString expandFilename(const QString& name) const;

    // A click on a link with this target: the handler first, then, when it
    // leaves the link, the view.
    void activateLink(const QString& src);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void followLink(const QString& src);

    LinkHandler m_linkHandler;
    // The target of the link being activated by the mouse or keyboard event
    // in progress; empty outside those events.
    QString m_activeHref;
};

} // namespace kavrel::app
