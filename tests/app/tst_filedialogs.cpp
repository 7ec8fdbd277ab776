// The desktop's file dialogs (ui::QtDialogs), as the report commands, the
// preview and the CSV export and import open them: each opens in the folder
// of the file last chosen in any of them, in this run or the next one.

#include "data/settings.h"
#include "ui/qtdialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kavrel;

namespace {

// What the person sees of the file dialog the next call opens: its folder
// and the name in its name field; then the answer, a path chosen (an empty
// one cancels).
struct Seen {
    QString folder;
    QString name;
    bool unexpected = false; // another window showed, or the dialog stayed
};

Seen answerNextDialog(const std::function<void()>& open, const QString& answer)
{
    Seen seen;
    bool answered = false;
    QTimer answering;
    answering.setInterval(10);
    const QDeadlineTimer deadline(10000);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // Anything else (a box saying the file was not found), or a dialog
        // left open, ends the wait.
        if (modal && (!dialog || answered || deadline.hasExpired())) {
            seen.unexpected = true;
            modal->close();
            return;
        }
        if (!dialog)
            return;
        answered = true;
        seen.folder = dialog->directory().absolutePath();
        const QStringList selected = dialog->selectedFiles();
        seen.name = selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
        if (answer.isEmpty()) {
            dialog->reject();
            return;
        }
        // As the person does: to the file's folder, its name typed, then
        // the Save or Open button.
        dialog->setDirectory(QFileInfo(answer).absolutePath());
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QFileInfo(answer).fileName());
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answering.start();
    open();
    return seen;
}

QString touched(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestFileDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileDialogOpensInTheFolderUsedLast();

private:
    QTemporaryDir m_config;
};

void TestFileDialogs::initTestCase()
{
    // A configuration folder of this test's own, not the person's nor
    // another test's.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QVERIFY(data::ClientFiles::userChoicesFile().startsWith(m_config.path()));
    // Qt's own dialog, the same on every platform and display.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void TestFileDialogs::everyFileDialogOpensInTheFolderUsedLast()
{
    QTemporaryDir reports;
    QTemporaryDir exports;
    const QString csv = QStringLiteral("CSV files (*.csv)");
    const QString pdf = QStringLiteral("*.pdf");
    QString chosen;
    {
        ui::QtDialogs dialogs;
        // Before any choice: the working folder, with the suggested name.
        Seen seen = answerNextDialog(
            [&] { chosen = dialogs.saveFileName(QStringLiteral("Users.pdf"), pdf); },
            reports.filePath(QStringLiteral("Users.pdf")));
        QCOMPARE(seen.folder, QDir::currentPath());
        QVERIFY(!seen.unexpected);
        QCOMPARE(seen.name, QStringLiteral("Users.pdf"));
        QCOMPARE(chosen, reports.filePath(QStringLiteral("Users.pdf")));

        // The next save dialog, another command's, opens there with its own
        // name; a cancel changes nothing.
        seen = answerNextDialog(
            [&] { chosen = dialogs.saveFileName(QStringLiteral("vehicles.csv"), csv); }, QString());
        QCOMPARE(seen.folder, reports.path());
        QVERIFY(!seen.unexpected);
        QCOMPARE(seen.name, QStringLiteral("vehicles.csv"));
        QVERIFY(chosen.isEmpty());

        // The open dialog (an import, a saved report) too; a file chosen
        // elsewhere moves the folder for all of them.
        const QString file = touched(exports.filePath(QStringLiteral("fleet.csv")));
        seen = answerNextDialog([&] { chosen = dialogs.openFileName(csv); }, file);
        QCOMPARE(seen.folder, reports.path());
        QVERIFY(!seen.unexpected);
        QCOMPARE(chosen, file);
        seen = answerNextDialog(
            [&] { chosen = dialogs.saveFileChoice(QStringLiteral("Main Report.pdf"), pdf).path; },
            QString());
        QCOMPARE(seen.folder, exports.path());
        QVERIFY(!seen.unexpected);
    }
    // Kept for the next run.
    ui::QtDialogs nextRun;
    Seen seen = answerNextDialog([&] { chosen = nextRun.openFileName(csv); }, QString());
    QCOMPARE(seen.folder, exports.path());
    QVERIFY(!seen.unexpected);
    // A folder that is gone is no longer offered.
    QVERIFY(exports.remove());
    seen = answerNextDialog(
        [&] { chosen = nextRun.saveFileName(QStringLiteral("Users.pdf"), pdf); }, QString());
    QCOMPARE(seen.folder, QDir::currentPath());
    QVERIFY(!seen.unexpected);
}

QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
