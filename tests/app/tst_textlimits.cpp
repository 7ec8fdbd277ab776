// Every text a person can type, in a field or in the vehicle grid's in-place
// editor, stops at its column's length in characters; the longest allowed
// text saves and reads back unchanged from the fleet database.

#include "data/field.h"
#include "support/mainwindowfixture.h"
#include "support/sharedfixture.h"
#include "ui/dbgrid.h"

#include <QLineEdit>
#include <QTest>

using namespace kavrel;
using test::RecordingDialogs;
using Window = test::MainWindowFixture;

namespace {

const QString recorded = QStringLiteral("The data has been recorded.");

// A character of two bytes in UTF-8: a limit counted in bytes lets through
// fewer of them than one counted in characters, a missing limit more.
const QChar wide = QChar(0x0218); // Ș

data::Dataset& datasetOf(const Window& w, const QString& table)
{
    if (table == QLatin1String("auto_table"))
        return w.module->zauto_table;
    if (table == QLatin1String("insurance_table"))
        return w.module->insurance_table;
    return w.module->casco_table;
}

// Types the text a character at a time, as a keyboard or an input method
// does; QTest::keyClicks takes Latin-1 only.
void typeText(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the Basic Multilingual Plane comes as one key.
        const qsizetype units = text.at(i).isHighSurrogate() ? 2 : 1;
        QTest::sendKeyEvent(
            QTest::Click, widget, Qt::Key_unknown, text.mid(i, units), Qt::NoModifier);
        i += units - 1;
    }
}

} // namespace

class TestTextLimits : public QObject {
    Q_OBJECT

private slots:
    void typingStopsAtTheColumnsLength_data();
    void typingStopsAtTheColumnsLength();
    void init() { m_shared.init(); }
    void cleanup() { m_shared.cleanup(); }

private:
    test::SharedFixture<Window> m_shared;
};

void TestTextLimits::typingStopsAtTheColumnsLength_data()
{
    QTest::addColumn<QString>("control"); // a field, or the grid column "DBGridAuto:n"
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("length"); // characters, as the schema declares the column
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    const auto row = [](const char* control, const char* tab, const char* table, const char* column,
                         int length, const char* save) {
        QTest::newRow(control) << QString::fromLatin1(control) << QString::fromLatin1(tab)
                               << QString::fromLatin1(table) << QString::fromLatin1(column)
                               << length << QString::fromLatin1(save) << QString(length + 3, wide)
                               << QString(length, wide);
    };
    // An emoji is two UTF-16 units: after one other character, the last one
    // that would fit only by half is not taken (it would be stored broken).
    const QString emoji = QStringLiteral("\U0001F697");
    const auto emojiRow = [&](const char* control, const char* tab, const char* table,
                              const char* column, int length, const char* save) {
        QTest::addRow("%s, emoji", control)
            << QString::fromLatin1(control) << QString::fromLatin1(tab)
            << QString::fromLatin1(table) << QString::fromLatin1(column) << length
            << QString::fromLatin1(save) << QString(wide) + emoji.repeated(length / 2)
            << QString(wide) + emoji.repeated((length - 1) / 2);
    };
    emojiRow("DBEdit11", "VehicleInsurance", "insurance_table", "phone", 20, "acModifyInsurance");
    emojiRow("DBGridAuto:0", "Auto", "auto_table", "registration_number", 12, "acChangeAuto");
    row("DBEdit1", "Auto", "auto_table", "registration_number", 12, "acChangeAuto");
    row("DBEdit2", "Auto", "auto_table", "chassis_series", 120, "acChangeAuto");
    row("DBEdit5", "Auto", "auto_table", "managed", 120, "acChangeAuto");
    row("DBEdit9", "VehicleInsurance", "insurance_table", "insurer", 80, "acModifyInsurance");
    row("DBEdit10", "VehicleInsurance", "insurance_table", "broker", 80, "acModifyInsurance");
    row("DBEdit11", "VehicleInsurance", "insurance_table", "phone", 20, "acModifyInsurance");
    row("DBEdit13", "CascoInsurance", "casco_table", "insurer", 80, "acModifyCasco");
    row("DBEdit14", "CascoInsurance", "casco_table", "broker", 80, "acModifyCasco");
    row("DBEdit15", "CascoInsurance", "casco_table", "phone", 20, "acModifyCasco");
    row("DBGridAuto:0", "Auto", "auto_table", "registration_number", 12, "acChangeAuto");
    row("DBGridAuto:1", "Auto", "auto_table", "chassis_series", 120, "acChangeAuto");
    row("DBGridAuto:3", "Auto", "auto_table", "managed", 120, "acChangeAuto");
}

void TestTextLimits::typingStopsAtTheColumnsLength()
{
    QFETCH(QString, control);
    QFETCH(QString, tab);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, length);
    QFETCH(QString, save);
    QFETCH(QString, typed);
    QFETCH(QString, shown);

    // One window for the rows, each typing its longest text over what the
    // field holds and saving it, as a person would field after field.
    Window& w = m_shared.get({});
    w.dialogs.shown.clear();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    // The expected length is the database's own.
    QCOMPARE(
        w.db.scalar(
                QStringLiteral(
                    "SELECT character_maximum_length FROM information_schema.columns "
                    "WHERE table_schema = current_schema() AND table_name = ? AND column_name = ?"),
                { table, column })
            .toInt(),
        length);
    w.showTab(tab.toLatin1().constData());
    data::Dataset& dataset = datasetOf(w, table);
    const QString key = dataset.table().primaryKey.last();
    const QVariant rowKey = dataset.field(key)->value();

    QString entered;
    if (control.startsWith(QLatin1String("DBGridAuto"))) {
        auto* grid = w.child<ui::DBGrid>("DBGridAuto");
        const QModelIndex cell
            = grid->model()->index(dataset.currentRow(), control.section(u':', 1).toInt());
        grid->setCurrentIndex(cell);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        typeText(editor, typed);
        entered = editor->text();
        QTest::keyClick(editor, Qt::Key_Return); // the grid takes the text when the editor closes
        QTRY_COMPARE(dataset.field(column)->asString(), entered);
    } else {
        auto* edit = w.child<QLineEdit>(control.toLatin1().constData());
        edit->setFocus();
        edit->selectAll();
        typeText(edit, typed);
        entered = edit->text();
    }
    QCOMPARE(entered, shown);

    w.trigger(save.toLatin1().constData());
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Error), QStringList());
    QCOMPARE(w.dialogs.texts(RecordingDialogs::Kind::Message), QStringList { recorded });
    QCOMPARE(w.db.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(column, table, key),
                     { rowKey })
                 .toString(),
        shown);
}

QTEST_MAIN(TestTextLimits)
#include "tst_textlimits.moc"
