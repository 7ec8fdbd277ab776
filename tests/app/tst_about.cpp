// The About page: its built-in source, the link handler that sends its links
// to the desktop, and the view that shows it without keeping a history.

#include "app/aboutpage.h"
#include "app/desktopservices.h"
#include "app/hotspotclick.h"
#include "app/htmlviewer.h"
#include "base/usererror.h"
#include "support/recordingdesktop.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextTable>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using kavrel::app::HtmlViewer;
using kavrel::test::RecordingDesktop;

namespace {

// Every call the desktop got, in one list: at most one is expected per click.
QStringList callsOf(const RecordingDesktop& desktop)
{
    // The three lists are joined by kind, not by time: addresses first, then documents, then
    // programs. A test that expected two calls of different kinds could not read their order from
    // the result.
    QStringList calls;
    for (const QString& address : desktop.opened)
        calls << u"openUrl(%1)"_s.arg(address);
    for (const QString& path : desktop.documents)
        calls << u"openDocument(%1)"_s.arg(path);
    for (const QString& start : desktop.started)
        calls << u"startProcess(%1)"_s.arg(start);
    return calls;
}

struct Link {
    QString href;
    int middle; // a document position inside the link's text
};

// Walks the blocks in document order, those inside table cells included, and takes an entry for
// each text fragment that is an anchor. A link whose text changes format midway would yield two
// entries, so callers that count links also rely on each link being one run of text. For "Start
// here" with "here" linked, the fragment begins at 6 and has length 4, so middle is 8.
QList<Link> linksOf(const QTextDocument& document)
{
    QList<Link> links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor())
                links << Link { fragment.charFormat().anchorHref(),
                    fragment.position() + fragment.length() / 2 };
        }
    }
    return links;
}

// Turns a document position into a point through the cursor rectangle, which is in viewport
// coordinates; that is why the click goes to the viewport and not to the viewer itself. Nothing is
// scrolled here, so the viewer must already be shown and large enough for the position to be
// visible.
void clickAt(HtmlViewer& viewer, int position)
{
    QTextCursor cursor(viewer.document());
    cursor.setPosition(position);
    QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, viewer.cursorRect(cursor).center());
}

// Compared both with the raw source between its paragraph tags and with the text of the rendered
// block, so the page has to keep it on one source line, letter for letter.
const QString paragraph
    = u"We are not a big campaign with thousands of clients and huge investments in "
      u"obsolete technologies, we are versatile and our few customers offer what is "
      u"newer, more efficient and reliable."_s;

// In column order: the index is the table column, and the same list is matched against the link
// texts found in the source.
const QStringList costs { u"Cost: $222.38 per 1 montd (USD)"_s,
    u"Cost: $307.00 per 1 montd (USD)"_s, u"Cost: $46.80 per 1 montd (USD)"_s };

// Selects from the first to the last position of the cell, so text spread over several blocks is
// covered. Qt puts U+2029 instead of a newline between blocks in selectedText(), so callers search
// the result for pieces and do not compare it whole.
QString cellText(const QTextTable& table, int row, int column)
{
    const QTextTableCell cell = table.cellAt(row, column);
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// Full encoding turns a blank into %20, so "a b.wav" becomes "a%20b.wav" and the code under test
// has to decode it to get the path back.
QString fileAddress(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for its namesake, which then runs once per row; renaming one of a pair means renaming the
// other.
class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void hotSpotClick_data();
    void hotSpotClick();
    void programThatCannotStartIsAnError();
    void expandFilename_data();
    void expandFilename();
    void pageSourceHasItsStructure();
    void everyLinkOfThePageOpensInTheBrowser();
    void clickedTargetReachesTheHandlerAsWritten_data();
    void clickedTargetReachesTheHandlerAsWritten();
    void keyboardOpensTheFocusedLink();
    void linkLeftToTheViewKeepsNoHistory_data();
    void linkLeftToTheViewKeepsNoHistory();
};

void TestAbout::hotSpotClick_data()
{
    // desktopResult is what the recording desktop answers to a call, handled is the value
    // HotSpotClick must return. Rows where the two differ show that the answer was not used.
    QTest::addColumn<QString>("src");
    QTest::addColumn<bool>("desktopResult");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QStringList>("calls");

    // Longer than the limit of 255, so that the cut is visible in the recorded call.
    const QString parameters300(300, u'p');
    // An absolute path of the running system, so that the file address made from it leads back to
    // the same string.
    const QString tune = QDir::temp().absoluteFilePath(u"tune.mid"_s);

    // Web and mail addresses go to the desktop unchanged; the scheme test
    // ignores case and position, and the desktop's answer is the result.
    QTest::newRow("web address in mixed case")
        << u"HtTpS://x.example/Price"_s << true << true
        << QStringList { u"openUrl(HtTpS://x.example/Price)"_s };
    // The call is made and its false comes back as the result, so a refused address counts as not
    // handled.
    QTest::newRow("web address the system refuses")
        << u"http://x.example/"_s << false << false
        << QStringList { u"openUrl(http://x.example/)"_s };
    QTest::newRow("mail address") << u"mailto:fleet@kavrel.example"_s << true << true
                                  << QStringList { u"openUrl(mailto:fleet@kavrel.example)"_s };
    QTest::newRow("mail marker after another scheme")
        << u"see:MailTo:a@b.example"_s << true << true
        << QStringList { u"openUrl(see:MailTo:a@b.example)"_s };
    QTest::newRow("web marker after other text") // first colon at 11, so not a local name
        << u"go to http://x.example"_s << true << true
        << QStringList { u"openUrl(go to http://x.example)"_s };
    // The desktop would answer true, yet it is not asked and the result is false: the target is
    // left to the view.
    QTest::newRow("other scheme") << u"ftp://files.example/x"_s << true << false << QStringList {};

    // "FILE:" anywhere makes the target local, even behind a web scheme.
    QTest::newRow("file marker behind a web scheme")
        << u"http://x.example/file:ding.wav"_s << true << true << QStringList {};

    // Local targets: the extension decides.
    QTest::newRow("sound on a drive")
        << u"C:\\sounds\\ding.wav"_s << true << true << QStringList {};
    // Handled although the desktop is set to fail: a sound makes none of the recorded calls, so
    // that answer plays no part.
    QTest::newRow("sound in mixed case")
        << u"c:\\Sounds\\Ding.WaV"_s << false << true << QStringList {};
    // The recorded entry has the program and its parameters with " | " between them; the
    // separating blank or question mark belongs to neither.
    QTest::newRow("program with parameters after a blank")
        << u"C:\\tools\\setup.exe /s"_s << true << true
        << QStringList { u"startProcess(C:\\tools\\setup.exe | /s)"_s };
    QTest::newRow("program with parameters after a question mark")
        << u"C:\\tools\\setup.exe?/s"_s << true << true
        << QStringList { u"startProcess(C:\\tools\\setup.exe | /s)"_s };
    QTest::newRow("program split at its first blank only")
        << u"C:\\tools\\setup.exe /s /q"_s << true << true
        << QStringList { u"startProcess(C:\\tools\\setup.exe | /s /q)"_s };
    // The 300 characters after the blank are cut to their first 255; the program name does not
    // count towards the limit.
    QTest::newRow("program parameters cut to 255 characters")
        << (u"C:\\tools\\setup.exe "_s + parameters300) << true << true
        << QStringList { u"startProcess(C:\\tools\\setup.exe | %1)"_s.arg(
               parameters300.left(255)) };
    QTest::newRow("program without parameters")
        << u"C:\\tools\\setup.exe"_s << true << true
        << QStringList { u"startProcess(C:\\tools\\setup.exe | )"_s };
    // The extension is recognised in capitals, and the name is made absolute while its own
    // spelling is kept. The expected path is worked out at run time, as the current folder depends
    // on how the test is started.
    QTest::newRow("relative program expanded from the current folder")
        << u"tools/Setup.EXE /s"_s << true << true
        << QStringList { u"startProcess(%1 | /s)"_s.arg(
               QDir::current().absoluteFilePath(u"tools/Setup.EXE"_s)) };
    QTest::newRow("midi opened") << u"C:\\music\\tune.MID"_s << true << true
                                 << QStringList { u"openDocument(C:\\music\\tune.MID)"_s };
    // As with a web address, the desktop's refusal becomes the result. A program that does not
    // start is treated differently, see programThatCannotStartIsAnError().
    QTest::newRow("video the system cannot open")
        << u"C:\\video\\clip.avi"_s << false << false
        << QStringList { u"openDocument(C:\\video\\clip.avi)"_s };
    QTest::newRow("file address opened as its local file")
        << fileAddress(tune) << true << true << QStringList { u"openDocument(%1)"_s.arg(tune) };
    QTest::newRow("file address in capitals")
        << u"FILE:///C:/Sounds/Ding.wav"_s << true << true << QStringList {};
    QTest::newRow("local text file left to the view")
        << u"C:\\docs\\notes.txt"_s << true << false << QStringList {};
    QTest::newRow("name without a scheme or extension")
        << u"readme"_s << true << false << QStringList {};
    // The last dot of the whole string is followed by "exe\setup", but it belongs to a folder. The
    // file name itself has no extension, so no program may be started.
    QTest::newRow("dot in a folder name only")
        << u"C:\\my.exe\\setup"_s << true << false << QStringList {};
}

void TestAbout::hotSpotClick()
{
    QFETCH(QString, src);
    QFETCH(bool, desktopResult);
    QFETCH(bool, handled);
    QFETCH(QStringList, calls);

    HtmlViewer viewer;
    RecordingDesktop desktop;
    desktop.result = desktopResult;
    QCOMPARE(kavrel::app::HotSpotClick(viewer, src, desktop), handled);
    QCOMPARE(callsOf(desktop), calls);
}

// A failed start is thrown as a UserError that names the program, whereas a refused address or
// document is merely returned as false.
void TestAbout::programThatCannotStartIsAnError()
{
    HtmlViewer viewer;
    RecordingDesktop desktop;
    desktop.result = false;
    try {
        kavrel::app::HotSpotClick(viewer, u"C:\\tools\\setup.exe /s"_s, desktop);
        // Reached when HotSpotClick returns normally; QFAIL records the failure and leaves the
        // test.
        QFAIL("a program that did not start went unreported");
    } catch (const kavrel::UserError& error) {
        QVERIFY2(error.text().contains(u"C:\\tools\\setup.exe"_s), qPrintable(error.text()));
    }
    // The start was really attempted, once, before the error was thrown.
    QCOMPARE(callsOf(desktop), QStringList { u"startProcess(C:\\tools\\setup.exe | /s)"_s });
}

void TestAbout::expandFilename_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expanded");

    // The blank in the name makes the encoded and the plain form differ, which the file address
    // row below needs.
    const QString temp = QDir::temp().absoluteFilePath(u"a b.wav"_s);
    // Names that are already full stay as written, on every system.
    QTest::newRow("drive letter") << u"C:\\sounds\\ding.wav"_s << u"C:\\sounds\\ding.wav"_s;
    QTest::newRow("drive letter with slashes")
        << u"d:/tools/setup.exe"_s << u"d:/tools/setup.exe"_s;
    QTest::newRow("network share")
        << u"\\\\server\\share\\x.avi"_s << u"\\\\server\\share\\x.avi"_s;
    QTest::newRow("absolute name") << temp << temp;
    QTest::newRow("relative name")
        << u"sounds/ding.wav"_s << QDir::current().absoluteFilePath(u"sounds/ding.wav"_s);
    QTest::newRow("file address with an encoded blank") << fileAddress(temp) << temp;
}

void TestAbout::expandFilename()
{
    QFETCH(QString, name);
    QFETCH(QString, expanded);
    // No document is loaded: relative names are expected to expand from the process's current
    // folder, not from a page.
    const HtmlViewer viewer;
    QCOMPARE(viewer.expandFilename(name), expanded);
}

// Checks the page twice: first as source text, where exact markup matters, then as the document
// the viewer builds from it, where the layout can be read back.
void TestAbout::pageSourceHasItsStructure()
{
    const QStringList lines = kavrel::app::aboutPageSource();
    const QString source = lines.join(u'\n');

    // The page says it is ISO-8859-1, so it must hold nothing beyond ASCII.
    QVERIFY(std::all_of(source.cbegin(), source.cend(), [](QChar c) { return c.unicode() < 128; }));
    // "[^>]*" keeps the match inside a single meta tag.
    QVERIFY(source.contains(QRegularExpression(
        u"<meta [^>]*charset=ISO-8859-1"_s, QRegularExpression::CaseInsensitiveOption)));
    QVERIFY(source.contains(u"<title></title>"_s));
    QVERIFY(source.contains(u"<p>"_s + paragraph + u"</p>"_s));
    QVERIFY(source.contains(
        u"<table border=\"1\" cellspacing=\"2\" cellpadding=\"2\" width=\"100%\" align=\"left\">"_s));

    // The three price links open in a new window and carry the exact texts, in
    // column order.
    QStringList blankTargetTexts;
    const QRegularExpression newWindowLink(
        u"<a href=\"https://[^\"]+\" target=\"_blank\">([^<]*)</a>"_s);
    for (auto it = newWindowLink.globalMatch(source); it.hasNext();)
        blankTargetTexts << it.next().captured(1);
    QCOMPARE(blankTargetTexts, costs);
    // Counts the attribute independently of the pattern above. A new-window link with an http
    // address or another attribute order would be missed by the pattern but make this count 4.
    QCOMPARE(source.count(u"target=\"_blank\""_s), 3);

    // What the view makes of it.
    HtmlViewer viewer;
    viewer.loadDocument(source);
    const QTextDocument& document = *viewer.document();
    QCOMPARE(document.metaInformation(QTextDocument::DocumentTitle), QString());

    const QTextBlock heading = document.begin();
    QVERIFY(heading.blockFormat().alignment().testFlag(Qt::AlignHCenter));
    const QTextCharFormat headingFormat = heading.begin().fragment().charFormat();
    QCOMPARE(headingFormat.fontWeight(), int(QFont::Bold));
    // Qt's HTML import can store a larger font as a point size or as a relative adjustment, and
    // fontPointSize() is 0 when no point size is set. Either form counts as larger than the body
    // text.
    QVERIFY(headingFormat.fontPointSize() > document.defaultFont().pointSizeF()
        || headingFormat.property(QTextFormat::FontSizeAdjustment).toInt() > 0);
    QVERIFY(heading.text().startsWith(u"This application uses"_s));
    QCOMPARE(heading.next().text(), paragraph);

    // Keeps the first table among the direct children of the root frame; the cast gives null for
    // other frames. Tables nested inside another frame are not looked at.
    QTextTable* table = nullptr;
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable*>(frame);
    QVERIFY(table);
    QCOMPARE(table->rows(), 3);
    QCOMPARE(table->columns(), 3);
    const QTextTableFormat tableFormat = table->format();
    QCOMPARE(tableFormat.border(), 1.0);
    QCOMPARE(tableFormat.cellSpacing(), 2.0);
    QCOMPARE(tableFormat.cellPadding(), 2.0);
    QCOMPARE(tableFormat.width(), QTextLength(QTextLength::PercentageLength, 100));
    // The rows hold the name, the plan and the price, one offer per column.
    for (int column = 0; column < 3; ++column) {
        const QTextTableCell name = table->cellAt(0, column);
        QVERIFY(name.firstCursorPosition().block().text().contains(u"PostgreSQL"_s));
        QVERIFY(name.firstCursorPosition().block().blockFormat().alignment().testFlag(
            Qt::AlignHCenter));
        QCOMPARE(name.firstCursorPosition().block().begin().fragment().charFormat().fontWeight(),
            int(QFont::Bold));
        const QString plan = cellText(*table, 1, column);
        QVERIFY2(plan.contains(u"4 vCPU"_s) && plan.contains(u"12 GB memory"_s)
                && plan.contains(u"20 GB storage"_s),
            qPrintable(plan));
        QCOMPARE(table->cellAt(1, column).format().toTableCellFormat().verticalAlignment(),
            QTextCharFormat::AlignTop);
        // The block's whole text is compared, so nothing may stand beside the link on the price
        // line.
        const QTextBlock price = table->cellAt(2, column).firstCursorPosition().block();
        QCOMPARE(price.text(), costs.at(column));
        QVERIFY(price.blockFormat().alignment().testFlag(Qt::AlignHCenter));
    }
    QVERIFY(cellText(*table, 1, 0).contains(u"1 instance, Frankfurt"_s));
    QVERIFY(cellText(*table, 1, 2).contains(u"Unlimited concurrent connections"_s));

    // The page ends with an empty line after the table.
    const QTextBlock last = document.lastBlock();
    // Positions grow through the document, so a last block beyond the table's last position lies
    // outside it.
    QVERIFY(table->lastPosition() < last.position());
    QVERIFY(last.text().trimmed().isEmpty());
}

void TestAbout::everyLinkOfThePageOpensInTheBrowser()
{
    HtmlViewer viewer;
    RecordingDesktop desktop;
    viewer.setLinkHandler(
        [&](const QString& src) { return kavrel::app::HotSpotClick(viewer, src, desktop); });
    viewer.loadDocument(kavrel::app::aboutPageSource().join(u'\n'));
    // Large enough to have the links in view, since clickAt() does not scroll.
    viewer.resize(900, 700);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    const QString page = viewer.toPlainText();

    const QList<Link> links = linksOf(*viewer.document());
    // linksOf() counts fragments, so this also requires each link text to be in one format.
    QCOMPARE(links.size(), 4); // the provider's name and the three prices
    for (const Link& link : links) {
        QVERIFY2(link.href.startsWith(u"https://"_s) || link.href.startsWith(u"http://"_s),
            qPrintable(link.href));
        // Only the list of addresses is emptied. A document or program wrongly opened by one link
        // stays recorded and fails the comparison.
        desktop.opened.clear();
        clickAt(viewer, link.middle);
        QCOMPARE(callsOf(desktop), QStringList { u"openUrl(%1)"_s.arg(link.href) });
        // The browser has the address; the view stays on the About page.
        QCOMPARE(viewer.toPlainText(), page);
    }
    QVERIFY(!viewer.isBackwardAvailable());
    QVERIFY(viewer.historyUrl(-1).isEmpty());
}

void TestAbout::clickedTargetReachesTheHandlerAsWritten_data()
{
    QTest::addColumn<QString>("target");

    // Each of these reads differently once parsed as a URL: lower-cased
    // scheme, encoded backslashes and blanks.
    QTest::newRow("scheme in mixed case") << u"HtTpS://x.example/Price"_s;
    QTest::newRow("program with parameters") << u"C:\\tools\\setup.exe /s"_s;
    QTest::newRow("mail marker after another scheme") << u"see:MailTo:a@b.example"_s;
}

void TestAbout::clickedTargetReachesTheHandlerAsWritten()
{
    QFETCH(QString, target);

    HtmlViewer viewer;
    QStringList received;
    viewer.setLinkHandler([&](const QString& src) {
        received << src;
        return true;
    });
    // Escaping lets a target with quotes or ampersands survive as an attribute value; the parser
    // undoes it, so the handler should see the original string.
    viewer.loadDocument(u"<p>Start <a href=\"%1\">here</a></p>"_s.arg(target.toHtmlEscaped()));
    viewer.resize(400, 300);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));

    clickAt(viewer, linksOf(*viewer.document()).first().middle);
    // Comparing the whole list also proves that one click calls the handler exactly once.
    QCOMPARE(received, QStringList { target });
}

void TestAbout::keyboardOpensTheFocusedLink()
{
    // The line edit gives the focus another place to be, so that the viewer can be seen both
    // gaining and losing it. The window owns both widgets.
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* viewer = new HtmlViewer(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(viewer);
    RecordingDesktop desktop;
    viewer->setLinkHandler(
        [&](const QString& src) { return kavrel::app::HotSpotClick(*viewer, src, desktop); });
    viewer->loadDocument(kavrel::app::aboutPageSource().join(u'\n'));
    before->setFocus();
    window.show();
    window.activateWindow();
    // Widgets have the focus only in an active window, so the checks and key presses below must
    // wait for this.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(before->hasFocus());
    QCOMPARE(viewer->frameShape(), QFrame::NoFrame);

    // The view shows its border while it has the focus.
    viewer->setFocus(Qt::TabFocusReason);
    QVERIFY(viewer->hasFocus());
    QCOMPARE(viewer->frameShape(), QFrame::StyledPanel);

    // Inside a text browser Tab steps from link to link before it leaves the widget, and Return
    // activates the link it stands on.
    QTest::keyClick(viewer, Qt::Key_Tab); // onto the first link: the provider's name
    QTest::keyClick(viewer, Qt::Key_Return);
    QCOMPARE(callsOf(desktop),
        QStringList { u"openUrl(%1)"_s.arg(linksOf(*viewer->document()).first().href) });

    before->setFocus();
    QCOMPARE(viewer->frameShape(), QFrame::NoFrame);
}

void TestAbout::linkLeftToTheViewKeepsNoHistory_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("followed");

    // followed tells whether the view itself is expected to show the target after the click. In no
    // row is the desktop asked to open it.
    QTest::newRow("local text file") << u"notes.txt"_s << true;
    QTest::newRow("local page") << u"page.html"_s << true;
    QTest::newRow("missing local page") << u"missing.html"_s << false;
    QTest::newRow("other scheme") << u"ftp://files.example/x"_s << false;
}

void TestAbout::linkLeftToTheViewKeepsNoHistory()
{
    QFETCH(QString, target);
    QFETCH(bool, followed);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Both entries become a pair of QString and const char*, the single type a braced list needs.
    // The two files differ in markup but give the same plain text, so one expected value serves
    // both.
    for (const auto& [name, content] : { std::pair { u"notes.txt"_s, "Fleet notes" },
             std::pair { u"page.html"_s, "<html><body><p>Fleet notes</p></body></html>" } }) {
        // The file closes at the end of each round, which flushes its content to disk before the
        // viewer reads it.
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A target with a colon already has a scheme and is used as it is; a bare name is placed in
    // the temporary folder. "missing.html" gets such a path too, but no file is written for it.
    const QString href = target.contains(u':') ? target : folder.filePath(target);

    HtmlViewer viewer;
    RecordingDesktop desktop;
    viewer.setLinkHandler(
        [&](const QString& src) { return kavrel::app::HotSpotClick(viewer, src, desktop); });
    viewer.loadDocument(u"<p>Start <a href=\"%1\">here</a></p>"_s.arg(href.toHtmlEscaped()));
    viewer.resize(400, 300);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));

    clickAt(viewer, linksOf(*viewer.document()).first().middle);
    QVERIFY(callsOf(desktop).isEmpty());
    // A target that is not followed must leave the starting page in place, not an empty view.
    QCOMPARE(viewer.toPlainText(), followed ? u"Fleet notes"_s : u"Start here"_s);
    QVERIFY(!viewer.isBackwardAvailable());
    QVERIFY(viewer.historyUrl(-1).isEmpty());
    // Even after a file was followed the view reports no source address, just as after
    // loadDocument().
    QVERIFY(viewer.source().isEmpty());
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
