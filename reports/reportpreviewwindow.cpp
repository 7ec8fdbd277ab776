/*
 * Shows a prepared report in a dialog where the person can zoom, open, save, print and search. The
 * constructor builds the toolbar, page view and status bar, then showReport hands the view a
 * pointer to the window's own report; opening another file replaces that report in place and runs
 * showReport again. The hits, the current hit and the searched text belong together and are reset
 * with each report shown. The toolbar actions ask through the dialogs first and then call
 * openFile, saveFile or print, which catch UserError and show it.
 */
#include "reportpreviewwindow.h"

#include "pdfexport.h"
#include "previewpageview.h"
#include "reportpreparation.h"
#include "reportrenderer.h"

#include "base/usererror.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace kavrel::reports {

namespace {

// The zoom choices: the two fitting modes, then fixed steps.
constexpr qreal zoomSteps[] = { 0.5, 0.75, 1.0, 1.5, 2.0, 4.0 };
// Index in the zoom list of the first fixed step: the fitting modes take 0 and 1, so 0.5 sits at 2
// and 4.0 at 7. The constructor must add the entries in this order, since zoomChosen and showZoom
// work by index.
constexpr int fixedZoomsFrom = 2;

} // namespace

// Takes the report by value, so the window keeps a report of its own. The widgets and actions have
// the dialog or one of its children as parent and are deleted with it.
ReportPreviewWindow::ReportPreviewWindow(
    PreparedReport report, ui::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent)
    , m_report(std::move(report))
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ReportPreviewWindow"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint);
    resize(900, 1000);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    layout->addWidget(bar);
    m_view = new PreviewPageView(this);
    layout->addWidget(m_view, 1);
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar"));
    status->setSizeGripEnabled(true);
    layout->addWidget(status);

    m_zoom = new QComboBox(bar);
    m_zoom->setObjectName(QStringLiteral("cbZoom"));
    m_zoom->addItem(tr("Page width"));
    m_zoom->addItem(tr("Whole page"));
    // The factor travels as item data, where zoomChosen reads it and showZoom looks for it; the
    // label is only its rounded percentage.
    for (const qreal step : zoomSteps)
        m_zoom->addItem(tr("%1%").arg(qRound(step * 100)), step);
    m_zoom->setEditable(false);
    bar->addWidget(m_zoom);
    // activated fires only when the person picks an entry, so the setCurrentIndex calls in
    // showZoom do not come back as a new choice.
    connect(m_zoom, &QComboBox::activated, this, &ReportPreviewWindow::zoomChosen);

    QAction* zoomIn = addAction(QStringLiteral("acZoomIn"), tr("Zoom In"), QKeySequence::ZoomIn);
    // Steps from the zoom the view has now, not from the list: 1.0 asks for 1.25 and then 1.5625,
    // which the list shows as 156%.
    connect(zoomIn, &QAction::triggered, this, [this] { m_view->setZoom(m_view->zoom() * 1.25); });
    QAction* zoomOut
        = addAction(QStringLiteral("acZoomOut"), tr("Zoom Out"), QKeySequence::ZoomOut);
    connect(zoomOut, &QAction::triggered, this, [this] { m_view->setZoom(m_view->zoom() / 1.25); });
    bar->addAction(zoomIn);
    bar->addAction(zoomOut);
    bar->addSeparator();

    QAction* open = addAction(QStringLiteral("acOpen"), tr("Open"), QKeySequence::Open);
    connect(open, &QAction::triggered, this, &ReportPreviewWindow::acOpenExecute);
    QAction* save = addAction(QStringLiteral("acSave"), tr("Save"), QKeySequence::Save);
    connect(save, &QAction::triggered, this, &ReportPreviewWindow::acSaveExecute);
    QAction* printAction = addAction(QStringLiteral("acPrint"), tr("Print"), QKeySequence::Print);
    connect(printAction, &QAction::triggered, this, &ReportPreviewWindow::acPrintExecute);
    bar->addAction(open);
    bar->addAction(save);
    bar->addAction(printAction);
    bar->addSeparator();

    m_findText = new QLineEdit(bar);
    m_findText->setObjectName(QStringLiteral("edFind"));
    m_findText->setPlaceholderText(tr("Find"));
    m_findText->setClearButtonEnabled(true);
    m_findText->setMinimumWidth(160);
    m_findText->setMaximumWidth(240);
    bar->addWidget(m_findText);
    // Not placed on the toolbar; it exists for its shortcut. Selecting the old text lets the next
    // typing replace it.
    QAction* focusFind = addAction(QStringLiteral("acFind"), tr("Find"), QKeySequence::Find);
    connect(focusFind, &QAction::triggered, this, [this] {
        m_findText->setFocus();
        m_findText->selectAll();
    });
    QAction* next = addAction(QStringLiteral("acFindNext"), tr("Next"), QKeySequence::FindNext);
    // A changed text starts a new search, an unchanged one steps on. showReport empties
    // m_searched, so after another report is opened the same text is searched afresh.
    connect(next, &QAction::triggered, this, [this] {
        if (m_findText->text() != m_searched)
            find(m_findText->text());
        else
            findNext();
    });
    QAction* previous
        = addAction(QStringLiteral("acFindPrevious"), tr("Previous"), QKeySequence::FindPrevious);
    connect(previous, &QAction::triggered, this, &ReportPreviewWindow::findPrevious);
    // Enter runs the same action, so the first Enter searches and the following ones step through
    // the hits.
    connect(m_findText, &QLineEdit::returnPressed, next, &QAction::trigger);
    bar->addAction(previous);
    bar->addAction(next);
    m_findLabel = new QLabel(status);
    m_findLabel->setObjectName(QStringLiteral("lbFind"));
    status->addWidget(m_findLabel, 1);
    bar->addSeparator();

    QAction* help = addAction(QStringLiteral("acHelp"), tr("Help"), QKeySequence::HelpContents);
    connect(help, &QAction::triggered, this, &ReportPreviewWindow::acHelpExecute);
    QAction* close
        = addAction(QStringLiteral("acClose"), tr("Close"), QKeySequence(Qt::Key_Escape));
    connect(close, &QAction::triggered, this, &QDialog::accept);
    bar->addAction(help);
    bar->addAction(close);

    m_pageLabel = new QLabel(status);
    m_pageLabel->setObjectName(QStringLiteral("lbPage"));
    status->addPermanentWidget(m_pageLabel);

    connect(
        m_view, &PreviewPageView::currentPageChanged, this, &ReportPreviewWindow::updatePageLabel);
    connect(m_view, &PreviewPageView::zoomChanged, this, &ReportPreviewWindow::showZoom);
    // Must come last: it writes to both labels and gives the view its report, so all of them have
    // to exist.
    showReport();
}

ReportPreviewWindow::~ReportPreviewWindow()
{
    // The view refers to the report, which goes before the view does.
    m_view->setReport(nullptr);
}

// Creates an action owned by the window and records it in m_actions, where action() finds it.
// Placing it on the toolbar is left to the constructor.
QAction* ReportPreviewWindow::addAction(
    const QString& name, const QString& text, const QKeySequence& shortcut)
{
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    // Qualified because this class's own addAction hides the inherited one. A shortcut works only
    // once its action belongs to a widget, here the window itself.
    QWidget::addAction(action);
    m_actions << action;
    return action;
}

// Returns null when no action has that exact name.
QAction* ReportPreviewWindow::action(const QString& name) const
{
    for (QAction* candidate : m_actions) {
        if (candidate->objectName() == name)
            return candidate;
    }
    return nullptr;
}

void ReportPreviewWindow::showReport()
{
    setWindowTitle(tr("Preview") + QStringLiteral(" - ") + m_report.title());
    // The hits were found in the report shown before and point to nothing meaningful in this one.
    m_hits.clear();
    m_currentHit = -1;
    m_searched.clear();
    m_findLabel->clear();
    // The address is the same at every call, since m_report is a member; the call is still needed
    // to tell the view that the pages behind it changed.
    m_view->setReport(&m_report);
    updatePageLabel();
}

void ReportPreviewWindow::updatePageLabel()
{
    // The view counts pages from 0, the label from 1: page 0 of five reads "Page 1 of 5".
    const int page = m_view->currentPage();
    m_pageLabel->setText(tr("Page %1 of %2").arg(page + 1).arg(m_report.pageCount()));
}

// Entries from index 2 on carry their factor as data. That includes the extra one showZoom may
// append, so picking "125%" there sets 1.25 again.
void ReportPreviewWindow::zoomChosen(int index)
{
    if (index == 0)
        m_view->setZoomMode(PreviewPageView::ZoomMode::PageWidth);
    else if (index == 1)
        m_view->setZoomMode(PreviewPageView::ZoomMode::WholePage);
    else
        m_view->setZoom(m_zoom->itemData(index).toReal());
}

// Brings the list in line with the view after its zoom changed. The view's mode decides first: a
// fitting mode shows its own entry even when its factor happens to equal a fixed step.
void ReportPreviewWindow::showZoom(qreal zoom)
{
    switch (m_view->zoomMode()) {
    case PreviewPageView::ZoomMode::PageWidth:
        m_zoom->setCurrentIndex(0);
        return;
    case PreviewPageView::ZoomMode::WholePage:
        m_zoom->setCurrentIndex(1);
        return;
    case PreviewPageView::ZoomMode::Fixed:
        break;
    }
    // findData gives -1 for a factor not in the list: 1.5 is found at index 5, while 1.25 falls
    // through to the extra entry.
    const int index = m_zoom->findData(zoom);
    if (index >= fixedZoomsFrom) {
        m_zoom->setCurrentIndex(index);
        return;
    }
    // A zoom between the steps shows as its own entry at the end.
    const int own = int(std::size(zoomSteps)) + fixedZoomsFrom;
    // The own index is 8, and the count is 8 only before the first such zoom. Later ones reuse the
    // entry: 125% followed by 156% leaves nine entries, not ten.
    if (m_zoom->count() == own)
        m_zoom->addItem(QString());
    m_zoom->setItemText(own, tr("%1%").arg(qRound(zoom * 100)));
    m_zoom->setItemData(own, zoom);
    m_zoom->setCurrentIndex(own);
}

// ---- files and printing -----------------------------------------------------

bool ReportPreviewWindow::openFile(const QString& path)
{
    try {
        // load throws before the assignment takes place, so after a failure the current report,
        // its view and its search stay as they were.
        m_report = PreparedReport::load(path);
    } catch (const UserError& error) {
        m_dialogs.error(error.text());
        return false;
    }
    showReport();
    return true;
}

// A known extension overrides the chosen format, whatever its case: "fleet.PDF" is written as PDF
// even when Prepared was chosen. "fleet" becomes "fleet.kvrp" or "fleet.pdf" by the choice, and
// "fleet.old" keeps both its name and the chosen format.
bool ReportPreviewWindow::saveFile(const QString& path, SaveFormat chosen)
{
    const QString pdfExtension = QStringLiteral(".pdf");
    // A name without an extension gives just "." here, which matches neither format, so the choice
    // stands.
    const QString suffix = u'.' + QFileInfo(path).suffix();
    SaveFormat format = chosen;
    if (suffix.compare(pdfExtension, Qt::CaseInsensitive) == 0)
        format = SaveFormat::Pdf;
    else if (suffix.compare(preparedReportExtension(), Qt::CaseInsensitive) == 0)
        format = SaveFormat::Prepared;
    QString target = path;
    // Only the name typed counts, not a dot in a folder's name.
    if (!QFileInfo(path).fileName().contains(u'.'))
        target += format == SaveFormat::Pdf ? pdfExtension : preparedReportExtension();
    try {
        // A cancelled PDF leaves the file as it was, and the window open.
        if (format == SaveFormat::Pdf && m_progress)
            return writePdf(m_report, target, *m_progress);
        if (format == SaveFormat::Pdf)
            PdfExport().exportTo(m_report, target);
        else
            m_report.save(target);
    } catch (const UserError& error) {
        m_dialogs.error(error.text());
        return false;
    }
    return true;
}

bool ReportPreviewWindow::print(QPrinter& printer)
{
    // Puts the painter's origin at the corner of the paper instead of at the printer's margins,
    // which would shift the page.
    printer.setFullPage(true);
    int first = 0;
    int last = m_report.pageCount() - 1;
    // QPrinter counts pages from 1 and uses 0 for "not set": a range of 2 to 3 becomes 1 to 2
    // here, and a missing end runs to the last page.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = printer.toPage() > 0 ? printer.toPage() - 1 : last;
    }
    try {
        // Cuts an end beyond the report: a range of 4 to 9 in five pages gives 3 to 8, printed as
        // 3 to 4.
        ReportRenderer(m_report).print(printer, first, std::min(last, m_report.pageCount() - 1));
    } catch (const UserError& error) {
        m_dialogs.error(error.text());
        return false;
    }
    return true;
}

void ReportPreviewWindow::acOpenExecute()
{
    const QString path
        = m_dialogs.openFileName(tr("Prepared reports (*%1)").arg(preparedReportExtension()));
    // An empty path means the person cancelled. The result of openFile is not needed, as it has
    // shown its own error.
    if (!path.isEmpty())
        openFile(path);
}

void ReportPreviewWindow::acSaveExecute()
{
    const QString pdf = tr("PDF documents (*.pdf)");
    const ui::Dialogs::SaveChoice choice = m_dialogs.saveFileChoice(
        m_report.title() + preparedReportExtension(),
        tr("Prepared reports (*%1)").arg(preparedReportExtension()) + QStringLiteral(";;") + pdf);
    // The chosen filter is compared with the very text offered to the dialog, so both places must
    // use the same translated string. saveFile still lets a typed extension win over it.
    if (!choice.path.isEmpty())
        saveFile(choice.path, choice.filter == pdf ? SaveFormat::Pdf : SaveFormat::Prepared);
}

void ReportPreviewWindow::acPrintExecute()
{
    QPrinter printer(QPrinter::HighResolution);
    // The reports name "Microsoft Print to PDF" as their printer; where it is
    // not installed they take the first printer of the list, not the
    // system's default one.
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    const QString preferred = QStringLiteral("Microsoft Print to PDF");
    if (printers.contains(preferred))
        printer.setPrinterName(preferred);
    else if (!printers.isEmpty())
        printer.setPrinterName(printers.first());
    // These settings are what the print dialog starts from; the renderer sets the page layout
    // again from the report's paper size when painting begins.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, m_report.pageCount());
    if (dialog.exec() == QDialog::Accepted)
        print(printer);
}

void ReportPreviewWindow::acHelpExecute()
{
    m_dialogs.message(
        tr("Report preview\n\n"
           "Zoom: choose a size in the list, or Ctrl with the mouse wheel, Ctrl++ and Ctrl+-.\n"
           "Open (Ctrl+O): show a report saved before.\n"
           "Save (Ctrl+S): save the report to show it again later (.kvrp), or as a PDF "
           "document (a name ending in .pdf).\n"
           "Print (Ctrl+P): print the report or a range of its pages.\n"
           "Find (Ctrl+F): type a text and press Enter; F3 and Shift+F3 step through the "
           "places where it occurs, which are highlighted.\n"
           "Page Up, Page Down, Home and End move through the pages.\n"
           "Close (Esc): close the preview."));
}

// ---- finding ------------------------------------------------------------------

int ReportPreviewWindow::find(const QString& text)
{
    // Remembered even when nothing is found, so pressing Enter again on the same text does not
    // repeat the search; findNext then returns at once.
    m_searched = text;
    if (m_findText->text() != text)
        m_findText->setText(text);
    m_hits = m_report.find(text);
    m_currentHit = m_hits.isEmpty() ? -1 : 0;
    // Only the case without hits is written here, as showHit writes the count otherwise. An empty
    // text clears the label instead of reporting a failure.
    if (m_hits.isEmpty())
        m_findLabel->setText(text.isEmpty() ? QString() : tr("Not found"));
    showHit();
    return int(m_hits.size());
}

void ReportPreviewWindow::findNext()
{
    if (m_hits.isEmpty())
        return;
    // Wraps around: after the last of five hits, (4 + 1) % 5 is 0.
    m_currentHit = (m_currentHit + 1) % int(m_hits.size());
    showHit();
}

void ReportPreviewWindow::findPrevious()
{
    if (m_hits.isEmpty())
        return;
    // Adding the size first keeps the remainder from going negative: from hit 0 of five, (0 + 5 -
    // 1) % 5 gives 4, the last one.
    m_currentHit = (m_currentHit + int(m_hits.size()) - 1) % int(m_hits.size());
    showHit();
}

void ReportPreviewWindow::showHit()
{
    // Passed on even when the list is empty, so that the view drops the highlights of the search
    // before.
    m_view->setHits(m_hits, m_currentHit);
    if (m_currentHit < 0)
        return;
    m_findLabel->setText(tr("%1 of %2").arg(m_currentHit + 1).arg(m_hits.size()));
    m_view->showHit(m_hits.at(m_currentHit));
}

} // namespace kavrel::reports
