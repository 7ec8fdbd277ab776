// The preview window and the progress window: finding text, zooming,
// saving and opening prepared reports, saving as PDF, printing, help and
// closing; and the desktop previewer's Cancel and modal preview.

#include "data/datamoduleauto.h"
#include "pdftools.h"
#include "recordingpreviewer.h"
#include "reportfleet.h"
#include "reports/fleetlayouts.h"
#include "reports/previewpageview.h"
#include "reports/qtreportpreviewer.h"
#include "reports/reportcommands.h"
#include "reports/reportpreparation.h"
#include "reports/reportpreviewwindow.h"
#include "reports/reportrenderer.h"
#include "support/recordingdialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kavrel;
using reports::PreparedReport;
using reports::ReportPreviewWindow;
using test::RecordingDialogs;

namespace {

// The main report of five vehicles on three pages: CJ-01-ABC and B-22-XYZ
// on page 1, V-001 and V-002 on page 2, V-003 on page 3.
PreparedReport mainReport()
{
    // The report is returned by value, so the fleet, its module and the previewer can go at the
    // end of this function while the tests keep the report alone.
    test::ReportFleet fleet(3);
    test::RecordingPreviewer previewer;
    return *reports::prepareReport(
        reports::layouts::frReport1(), *fleet.module, previewer, QDate(2027, 1, 15));
}

// Paints one zero-based page to a bitmap for pixel comparison. 2000 dots per metre is 2 pixels per
// millimetre, so 420 x 594 pixels hold exactly 210 x 297 mm, an A4 page.
QImage pageImage(const PreparedReport& report, int page)
{
    QImage image(QSize(420, 594), QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(2000);
    image.setDotsPerMeterY(2000);
    // A new QImage has undefined contents; without the fill, two paintings of the same page could
    // differ wherever nothing is drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    reports::ReportRenderer(report).paintPage(page, painter);
    return image;
}

// Whether the area of the view shows the highlight's orange.
bool highlighted(ReportPreviewWindow& window, const PreparedReport::Hit& hit)
{
    reports::PreviewPageView* view = window.pageView();
    const PreparedReport::Item& item = window.report().page(hit.page).items.at(hit.item);
    // The range comes back in page coordinates at zoom 1. Scaling it by the zoom and adding the
    // page's corner gives the viewport coordinates in which the grabbed image is read.
    const QRectF range = reports::ReportRenderer(window.report())
                             .textRange(item, hit.from, hit.length, view->viewport());
    const QRectF area(view->pageRect(hit.page).topLeft() + range.topLeft() * view->zoom(),
        range.size() * view->zoom());
    const QImage shown = view->viewport()->grab().toImage();
    int orange = 0;
    for (int y = qCeil(area.top()); y < area.bottom(); ++y) {
        for (int x = qCeil(area.left()); x < area.right(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // White, black and grey have red equal to blue and score 0, so text and paper don't
            // count; a pixel of 255, 190, 90 differs by 165 and does.
            orange += c.red() - c.blue() > 80 ? 1 : 0;
        }
    }
    // A quarter of the area is enough, because the glyphs drawn in the highlight and their
    // smoothed edges hide part of the orange.
    return orange > area.width() * area.height() / 4;
}

struct Window {
    explicit Window(PreparedReport report)
        : window(std::move(report), dialogs)
    {
        // The tests read the viewport's size and grab its pixels, so the window has to be on
        // screen before the constructor ends. A failed QVERIFY would merely return from the
        // constructor and let the test run on, hence qFatal.
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
    }
    QAction* action(const char* name) const { return window.action(QString::fromLatin1(name)); }
    // Declared before the window because members are built in this order and the window's
    // constructor is handed the dialogs; destruction runs the other way, so the dialogs also
    // outlive it.
    RecordingDialogs dialogs;
    ReportPreviewWindow window;
};

} // namespace

// The report is prepared once in initTestCase(), and each test that needs it hands a copy to a
// Window of its own, so a search, zoom or opened file in one test can't affect the next.
class TestReportPreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findLocatesAVehicleNumber();
    void findStepsThroughEveryHit();
    void zoomChoices();
    void savedPreparedReportOpensWithTheSamePages();
    void savesAsPdfAndPrints();
    void savedKindFollowsTheChosenFilter_data();
    void savedKindFollowsTheChosenFilter();
    void damagedFileIsRefusedAndTheReportStays();
    void helpAndClose();
    void desktopPreviewerCancelsAndShowsThePreviewModally();

private:
    PreparedReport m_report;
};

void TestReportPreview::initTestCase()
{
    // Set before the report is prepared, so that text formatted with the default locale doesn't
    // depend on the machine's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    m_report = mainReport();
    // The tests below rely on literal page indices from 0 to 2; a failure here makes Qt Test skip
    // them all instead of reporting misleading errors.
    QCOMPARE(m_report.pageCount(), 3);
}

void TestReportPreview::findLocatesAVehicleNumber()
{
    Window w(m_report);
    reports::PreviewPageView* view = w.window.pageView();
    QCOMPARE(view->currentPage(), 0);

    // Typed into the find box and confirmed with Enter.
    auto* text = w.window.findChild<QLineEdit*>(QStringLiteral("edFind"));
    // Typed in lower case although the report holds V-003, so the single hit also shows that the
    // search ignores case.
    QTest::keyClicks(text, QStringLiteral("v-003"));
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(w.window.hits().size(), 1);
    const PreparedReport::Hit hit = w.window.hits().first();
    // Hits and currentPage() count pages from 0, the label from 1: page index 2 is shown as "Page
    // 3 of 3".
    QCOMPARE(hit.page, 2);
    QCOMPARE(w.window.report().page(hit.page).items.at(hit.item).text.mid(hit.from, hit.length),
        QStringLiteral("V-003"));
    // The view went to the hit's page and shows it highlighted.
    QCOMPARE(view->currentPage(), 2);
    QVERIFY(highlighted(w.window, hit));
    QCOMPARE(
        w.window.findChild<QLabel*>(QStringLiteral("lbFind"))->text(), QStringLiteral("1 of 1"));
    QCOMPARE(w.window.findChild<QLabel*>(QStringLiteral("lbPage"))->text(),
        QStringLiteral("Page 3 of 3"));

    // find() returns the number of hits, and a new search moves the view again, here from the last
    // page back to the first.
    QCOMPARE(w.window.find(QStringLiteral("B-22-XYZ")), 1);
    QCOMPARE(view->currentPage(), 0);
    QCOMPARE(w.window.find(QStringLiteral("ZZ-99")), 0);
    QCOMPARE(
        w.window.findChild<QLabel*>(QStringLiteral("lbFind"))->text(), QStringLiteral("Not found"));
}

void TestReportPreview::findStepsThroughEveryHit()
{
    Window w(m_report);
    // Six "Registered by:" lines per vehicle: twelve on each full page.
    QCOMPARE(w.window.find(QStringLiteral("Registered by:")), 30);
    QCOMPARE(w.window.currentHit(), 0);
    // Hits 0 to 11 lie on the first page, so twelve steps from hit 0 reach hit 12, the first one
    // on page index 1.
    for (int i = 0; i < 12; ++i)
        w.action("acFindNext")->trigger();
    QCOMPARE(w.window.currentHit(), 12);
    QCOMPARE(w.window.hits().at(12).page, 1);
    QCOMPARE(w.window.pageView()->currentPage(), 1);
    QVERIFY(highlighted(w.window, w.window.hits().at(12)));
    // Stepping back from the first hit goes round to the last.
    w.window.find(QStringLiteral("Registered by:"));
    // Repeating the search above put the current hit back to 0. One step back lands on 30 - 1 =
    // 29, among the last six hits, which belong to the fifth vehicle on page index 2.
    w.action("acFindPrevious")->trigger();
    QCOMPARE(w.window.currentHit(), 29);
    QCOMPARE(w.window.pageView()->currentPage(), 2);
}

void TestReportPreview::zoomChoices()
{
    Window w(m_report);
    reports::PreviewPageView* view = w.window.pageView();
    auto* zoom = w.window.findChild<QComboBox*>(QStringLiteral("cbZoom"));
    // The preview opens at the page's width.
    QCOMPARE(view->zoomMode(), reports::PreviewPageView::ZoomMode::PageWidth);
    // The page is fitted to the viewport less 24 pixels of margin in total; the tolerance of 1
    // allows for rounding to whole pixels.
    QVERIFY(qAbs(view->pageRect(0).width() - (view->viewport()->width() - 24)) <= 1);

    zoom->setCurrentIndex(zoom->findText(QStringLiteral("200%")));
    // QComboBox emits activated() for a person's choice but not for setCurrentIndex(), so the test
    // emits it to imitate the choice.
    emit zoom->activated(zoom->currentIndex());
    QCOMPARE(view->zoom(), 2.0);
    // At zoom 1 a page has its paper size at the screen's logical resolution: with 96 dots per
    // inch, 210 / 25.4 * 96 is about 794 pixels, and 200% doubles that.
    const qreal paperWidth = 210 / 25.4 * view->viewport()->logicalDpiX();
    QVERIFY(qAbs(view->pageRect(0).width() - 2 * paperWidth) <= 1);

    w.action("acZoomOut")->trigger();
    QCOMPARE(view->zoom(), 1.6);
    // Zooming by the action must also update the box, not just the view.
    QCOMPARE(zoom->currentText(), QStringLiteral("160%"));

    zoom->setCurrentIndex(1);
    emit zoom->activated(1);
    QCOMPARE(view->zoomMode(), reports::PreviewPageView::ZoomMode::WholePage);
    // An upper bound rather than an equality, since on a narrow viewport the width, not the
    // height, may limit the zoom.
    QVERIFY(view->pageRect(0).height() <= view->viewport()->height() - 24 + 1);
}

void TestReportPreview::savedPreparedReportOpensWithTheSamePages()
{
    QTemporaryDir folder;
    {
        Window w(m_report);
        // The answer is queued before the action runs, because the recording dialogs reply from
        // this list while the save is in progress.
        w.dialogs.saveAnswers << folder.filePath(QStringLiteral("fleet"));
        w.action("acSave")->trigger();
        // The suggestion is the report's title; a name without extension
        // is saved as a prepared report.
        QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::SaveFile),
            QStringList { QStringLiteral("Main Report.kvrp") });
        QVERIFY(w.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    }
    // Listing the whole folder checks the added extension and also that saving left no second file
    // behind.
    QCOMPARE(
        QDir(folder.path()).entryList(QDir::Files), QStringList { QStringLiteral("fleet.kvrp") });

    // Starts from an empty report with another title, so the title and contents compared below
    // must have come from the file.
    Window other(PreparedReport(QStringLiteral("Empty"), QSizeF(210, 297)));
    QVERIFY(other.window.openFile(folder.filePath(QStringLiteral("fleet.kvrp"))));
    QCOMPARE(other.window.windowTitle(), QStringLiteral("Preview - Main Report"));
    QVERIFY(other.window.report() == m_report);
    // Painted alike, page by page (once first: the glyph cache's first use
    // shades a few edge pixels differently).
    pageImage(m_report, 0);
    // Equal reports should paint equally, but comparing the images also covers what the renderer
    // makes of the data read back.
    for (int page = 0; page < m_report.pageCount(); ++page)
        QCOMPARE(pageImage(other.window.report(), page), pageImage(m_report, page));
    QCOMPARE(other.window.find(QStringLiteral("V-002")), 1);
}

void TestReportPreview::savesAsPdfAndPrints()
{
    QTemporaryDir folder;
    Window w(m_report);
    w.dialogs.saveAnswers << folder.filePath(QStringLiteral("fleet.pdf"));
    w.action("acSave")->trigger();
    QStringList pages = test::pdfPages(folder.filePath(QStringLiteral("fleet.pdf")));
    QCOMPARE(pages.size(), 3);
    QVERIFY(pages.at(2).contains(QStringLiteral("V-003")));

    // Printing goes through the same painting; the printer here writes PDF.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath(QStringLiteral("printed.pdf")));
    printer.setPrintRange(QPrinter::PageRange);
    // QPrinter counts pages from 1, so 2 to 3 prints the last two of three, and the first printed
    // page is the one with V-001.
    printer.setFromTo(2, 3);
    QVERIFY(w.window.print(printer));
    pages = test::pdfPages(folder.filePath(QStringLiteral("printed.pdf")));
    QCOMPARE(pages.size(), 2);
    QVERIFY(pages.at(0).contains(QStringLiteral("V-001")));
    QVERIFY(test::pdfInfo(folder.filePath(QStringLiteral("printed.pdf")))
                .contains(QStringLiteral("(A4)")));
    QVERIFY(w.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
}

void TestReportPreview::savedKindFollowsTheChosenFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("filter"); // the entry of the save dialog's filter chosen
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("pdf");
    const QString prepared = QStringLiteral("Prepared reports (*.kvrp)");
    const QString pdf = QStringLiteral("PDF documents (*.pdf)");
    // Without an extension the chosen kind decides, and its extension is added.
    QTest::newRow("no extension, prepared report chosen")
        << "fleet" << prepared << "fleet.kvrp" << false;
    QTest::newRow("no extension, PDF chosen") << "fleet" << pdf << "fleet.pdf" << true;
    // An extension typed says the kind itself.
    QTest::newRow(".pdf typed, prepared report chosen")
        << "fleet.pdf" << prepared << "fleet.pdf" << true;
    QTest::newRow(".kvrp typed, PDF chosen") << "fleet.kvrp" << pdf << "fleet.kvrp" << false;
}

void TestReportPreview::savedKindFollowsTheChosenFilter()
{
    QFETCH(QString, typed);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(bool, pdf);
    QTemporaryDir folder;
    Window w(m_report);
    w.dialogs.saveAnswers << folder.filePath(typed);
    // Goes with the file name queued above: both answer the same save dialog.
    w.dialogs.filterAnswers << filter;
    w.action("acSave")->trigger();
    QVERIFY(w.dialogs.texts(RecordingDialogs::Kind::Error).isEmpty());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList { written });
    QFile file(folder.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file's first bytes tell which format was really written; comparing with the flag checks
    // both directions, so a PDF under the .kvrp name fails too.
    QCOMPARE(file.read(5) == "%PDF-", pdf);
    if (!pdf) {
        Window other(PreparedReport(QStringLiteral("Empty"), QSizeF(210, 297)));
        QVERIFY(other.window.openFile(folder.filePath(written)));
        QVERIFY(other.window.report() == m_report);
    }
}

void TestReportPreview::damagedFileIsRefusedAndTheReportStays()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("damaged.kvrp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("KVRPREP1 and then nothing sensible");
    // Closing flushes the buffered text to disk, so that openFile() reads all of it.
    file.close();
    Window w(m_report);
    QVERIFY(!w.window.openFile(path));
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Error).size(), 1);
    QVERIFY(w.dialogs.texts(RecordingDialogs::Kind::Error)
                .first()
                .contains(QStringLiteral("not a prepared report")));
    // The refused file must leave the report that was open before untouched, and the window
    // usable.
    QVERIFY(w.window.report() == m_report);
    QVERIFY(w.window.isVisible());
}

void TestReportPreview::helpAndClose()
{
    Window w(m_report);
    w.action("acHelp")->trigger();
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message).size(), 1);
    QVERIFY(
        w.dialogs.texts(RecordingDialogs::Kind::Message).first().contains(QStringLiteral("Find")));
    w.action("acClose")->trigger();
    QVERIFY(!w.window.isVisible());
}

void TestReportPreview::desktopPreviewerCancelsAndShowsThePreviewModally()
{
    RecordingDialogs dialogs;
    reports::QtReportPreviewer previewer(dialogs);

    // The progress window's Cancel stops the build at the next page.
    previewer.buildStarted(QStringLiteral("Main Report"));
    QProgressDialog* progress = nullptr;
    // The previewer doesn't hand out its progress window, so the test looks it up by object name
    // among the application's top-level windows.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("ReportProgress"))
            progress = qobject_cast<QProgressDialog*>(widget);
    }
    QVERIFY(progress);
    // True means carry on building. The click on Cancel shows up in the result of the next call,
    // which is where the build learns of it.
    QVERIFY(previewer.buildProgressed({ 1, 2, 5 }));
    progress->findChild<QPushButton*>()->click();
    QVERIFY(!previewer.buildProgressed({ 2, 4, 5 }));
    previewer.buildEnded();
    // No event loop runs between buildEnded() and this check, and topLevelWidgets() includes
    // hidden windows, so the progress window must already be destroyed, not merely hidden or
    // queued for deletion.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(widget->objectName() != QStringLiteral("ReportProgress"));

    // "Report" shows the preview modally and returns once it is closed.
    test::ReportFleet fleet(1);
    // Stays -1 if the preview is never seen, which no page count can equal.
    int shownPages = -1;
    QTimer closer;
    closer.setInterval(10);
    // acReportExecute() blocks until the preview closes, so the test acts from a timer that fires
    // inside the modal event loop. While no modal window is up, or a different one such as the
    // progress window, the cast gives null and the next tick tries again.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* window = qobject_cast<ReportPreviewWindow*>(QApplication::activeModalWidget());
        if (!window)
            return;
        shownPages = window->report().pageCount();
        window->action(QStringLiteral("acClose"))->trigger();
    });
    closer.start();
    // Closes whatever modal window is still open after 20 seconds, so that an unexpected dialog
    // leads to a failed comparison instead of a hang. It captures nothing local and may fire after
    // this function has returned.
    QTimer::singleShot(20000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    reports::acReportExecute(*fleet.module, previewer);
    // The smaller fleet fills two pages, where the one in mainReport() fills three.
    QCOMPARE(shownPages, 2);
}

QTEST_MAIN(TestReportPreview)
#include "tst_reportpreview.moc"
