#include "htmlviewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStringDecoder>
#include <QTextCursor>
#include <QUrl>

namespace kavrel::app {

namespace {

bool hasDriveLetter(const QString& name)
{
    return name.size() >= 2 && name.at(0).isLetter() && name.at(1) == u':';
}

} // namespace

HtmlViewer::HtmlViewer(QWidget* parent)
    : QTextBrowser(parent)
{
    // Links are ours to follow: Qt's own following would push every page onto
    // a history we do not keep.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
        | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);

    // Qt hands the link on as a URL, which rewrites targets such as
    // "C:\tools\setup.exe /s"; the handler gets the page's own text, which the
    // mouse and key handlers below pick up just before Qt emits the signal.
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        activateLink(m_activeHref.isEmpty() ? url.toString() : m_activeHref);
    });
}

void HtmlViewer::setLinkHandler(LinkHandler handler)
{
    m_linkHandler = std::move(handler);
}

void HtmlViewer::loadDocument(const QString& html)
{
    setHtml(html);
    document()->setBaseUrl(QUrl());
    document()->setMetaInformation(QTextDocument::DocumentUrl, QString());
}

QString HtmlViewer::expandFilename(const QString& name) const
{
    if (name.startsWith(u"file:", Qt::CaseInsensitive))
        return QUrl(name, QUrl::TolerantMode).toLocalFile();
    // A drive letter is a full name on the users' systems whatever system
    // this runs on; so is a name from the root or a share.
    if (hasDriveLetter(name) || name.startsWith(u'\\') || QDir::isAbsolutePath(name))
        return name;
    return QFileInfo(name).absoluteFilePath();
}

void HtmlViewer::activateLink(const QString& src)
{
    if (m_linkHandler && m_linkHandler(src))
        return;
    followLink(src);
}

void HtmlViewer::followLink(const QString& src)
{
    if (src.startsWith(u'#')) {
        scrollToAnchor(src.mid(1));
        return;
    }
    // Only what the view can show replaces the page: a target it cannot load
    // would leave an empty view with no way back.
    const QFileInfo file(expandFilename(src));
    const QString suffix = file.suffix().toLower();
    const bool html = suffix == u"htm" || suffix == u"html";
    const bool markdown = suffix == u"md" || suffix == u"markdown";
    if (!(html || markdown || suffix == u"txt") || !file.isFile())
        return;
    QFile input(file.absoluteFilePath());
    if (!input.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = input.readAll();
    if (html) {
        QStringDecoder decoder = QStringDecoder::decoderForHtml(data);
        setHtml(decoder.isValid() ? QString(decoder(data)) : QString::fromUtf8(data));
    } else if (markdown) {
        setMarkdown(QString::fromUtf8(data));
    } else {
        setPlainText(QString::fromUtf8(data));
    }
    document()->setBaseUrl(QUrl::fromLocalFile(file.absolutePath() + u'/'));
}

void HtmlViewer::mouseReleaseEvent(QMouseEvent* event)
{
    const QScopedValueRollback activeHref(m_activeHref, anchorAt(event->position().toPoint()));
    QTextBrowser::mouseReleaseEvent(event);
}

void HtmlViewer::keyPressEvent(QKeyEvent* event)
{
    QString href;
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select) {
        // The focused link is the selection Qt keeps on it.
        QTextCursor cursor = textCursor();
        if (cursor.hasSelection()) {
            cursor.setPosition(cursor.selectionStart());
            cursor.movePosition(QTextCursor::NextCharacter);
            href = cursor.charFormat().anchorHref();
        }
    }
    const QScopedValueRollback activeHref(m_activeHref, href);
    QTextBrowser::keyPressEvent(event);
}

void HtmlViewer::focusInEvent(QFocusEvent* event)
{
    setFrameShape(QFrame::StyledPanel);
    QTextBrowser::focusInEvent(event);
}

void HtmlViewer::focusOutEvent(QFocusEvent* event)
{
    setFrameShape(QFrame::NoFrame);
    QTextBrowser::focusOutEvent(event);
}

} // namespace kavrel::app
