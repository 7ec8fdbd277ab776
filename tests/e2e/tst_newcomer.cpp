// A new company's first day with Kavrel Alerts, driven through the real
// windows (offscreen) against the real PostgreSQL, SMTP and secret-store
// servers of the test command. Each step is one short block.

#include "accounts/formlogin.h"
#include "accounts/keychainsecretstore.h"
#include "alertserviceprocess.h"
#include "app/formkavrel.h"
#include "data/datamoduleauto.h"
#include "data/field.h"
#include "support/recordingdesktop.h"
#include "support/recordingdialogs.h"
#include "support/testdatabase.h"
#include "ui/dbdatetimepicker.h"
#include "ui/dbgrid.h"

#include "maildrop.h"
#include "pdftools.h"
#include "recordingpreviewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kavrel;
using test::RecordingDialogs;

namespace {

// One run of the program: the data module started from the installation's
// folder, the main window over it.
struct Run {
    // The module is started before the form is built on it, and the form gets the dialogs, desktop
    // and previewer that live in this object. The store is passed by pointer and stays the
    // caller's, so it can serve several runs one after another.
    Run(const test::TestDatabase& db, const QString& folder, accounts::KeychainSecretStore& store)
    {
        module = std::make_unique<data::DataModuleAuto>(db.settings(), folder, &store);
        module->start();
        form = std::make_unique<app::FormKavrel>(*module, dialogs, desktop);
        form->setReportPreviewer(previewer);
        // A request to end the program only sets a flag here, so the test process goes on and can
        // check it. The lambda holds this, so a Run must stay at one address; firstDay keeps it in
        // a unique_ptr.
        form->setTerminate([this] { terminated = true; });
        form->show();
    }
    // A missing control aborts the whole test program, so the result is never null and callers use
    // it without a check.
    template <typename T> T* child(const char* name) const
    {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QString activeTab() const
    {
        return child<QTabWidget>("PageControl1")->currentWidget()->objectName();
    }
    void showTab(const char* name) const
    {
        child<QTabWidget>("PageControl1")->setCurrentWidget(child<QWidget>(name));
    }
    void click(const char* action) const { form->action(QString::fromLatin1(action))->trigger(); }
    // The first activation shows the login window; `person` acts in it.
    void activate(const std::function<void(accounts::FormLogin&)>& person)
    {
        // The timer must be set before FormActivate, which does not return while the login window
        // is open. With a delay of 0 it fires inside that window's own event loop, where
        // activeModalWidget finds it. A failed QVERIFY in here leaves just this lambda, not the
        // test function.
        QTimer::singleShot(0, form.get(), [person] {
            auto* login = qobject_cast<accounts::FormLogin*>(QApplication::activeModalWidget());
            QVERIFY(login);
            person(*login);
        });
        form->FormActivate();
    }

    // The order of these members matters: they are destroyed from last to first, so the form goes
    // before the module, and both go before the dialogs, desktop and previewer they were given.
    RecordingDialogs dialogs;
    test::RecordingDesktop desktop;
    test::RecordingPreviewer previewer;
    std::unique_ptr<data::DataModuleAuto> module;
    std::unique_ptr<app::FormKavrel> form;
    bool terminated = false;
};

// Unlike Run::child this searches any window, such as a modal one outside the main form, and gives
// null when the name is not found.
template <typename T> T* in(QWidget& window, const char* name)
{
    return window.findChild<T*>(QString::fromLatin1(name));
}

void signIn(accounts::FormLogin& login, const QString& address, const QString& password)
{
    // A registration leaves the window on page 1, so the sign-in page is brought up before its
    // fields are filled. Both fields are overwritten, including anything the window had filled in
    // by itself.
    login.pages()->setCurrentIndex(0);
    login.loginEmail()->setText(address);
    login.loginPassword()->setText(password);
    QTest::mouseClick(login.loginButton(), Qt::LeftButton);
}

// Sends real key events, as a user would, instead of setting the text. Everything is selected
// first so that the keys replace the old content; without that they would be added to it.
void type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Takes the last mail in the list for the address and reads the value labelled "Password:". With
// no mail the result is empty, which callers can check before they sign in.
QString passwordMailedTo(const QString& address)
{
    const QList<test::ReceivedMail> mails = test::MailDrop().to(address);
    if (mails.isEmpty())
        return {};
    const QString password = mails.last().credential(QStringLiteral("Password:"));
    return password;
}

} // namespace

class TestNewcomer : public QObject {
    Q_OBJECT

private slots:
    void firstDay();
};

// One scenario in one function: each step builds on the accounts and rows the earlier ones left,
// so a failed check ends it there. Three runs of the program follow each other over the same
// database, folder and secret store.
void TestNewcomer::firstDay()
{
    test::TestDatabase db;
    // Sends the registration's e-mail.
    test::AlertServiceFor alertService(db);
    QTemporaryDir installation; // the folder of the executable, with its local store
    test::makeLocalStore(installation.path(), {});
    accounts::KeychainSecretStore store;
    // Mails are looked up by address alone, so each user needs an address that no other mail was
    // sent to.
    const QString manager = test::MailDrop::uniqueAddress(QStringLiteral("manager"));
    const QString driver = test::MailDrop::uniqueAddress(QStringLiteral("driver"));
    const QString stranger = test::MailDrop::uniqueAddress(
        QStringLiteral("stranger"), QStringLiteral("other.example"));
    // Kept outside the login lambda, because the second run compares it with the password the
    // login window has remembered.
    QString password;
    auto run = std::make_unique<Run>(db, installation.path(), store);

    // 1-3. First start: the About tab behind an empty login window; register,
    // read the password from the e-mail, sign in with it.
    QCOMPARE(run->activeTab(), QStringLiteral("About"));
    run->activate([&](accounts::FormLogin& login) {
        QVERIFY(login.loginEmail()->text().isEmpty());
        QVERIFY(login.loginPassword()->text().isEmpty());
        login.pages()->setCurrentIndex(1);
        login.registerEmail()->setText(manager);
        QTest::mouseClick(login.registerButton(), Qt::LeftButton);
        password = passwordMailedTo(manager);
        QVERIFY(!password.isEmpty());
        signIn(login, manager, password);
    });
    QVERIFY(!run->terminated);
    // The whole list is compared, so a second information dialog would fail the test as well as a
    // wrong text.
    QCOMPARE(run->dialogs.texts(RecordingDialogs::Kind::Information),
        QStringList { QStringLiteral("I sent an email to your address with your password") });
    QCOMPARE(run->form->windowTitle(), QStringLiteral("Kavrel Alerts ") + manager);
    QCOMPARE(run->activeTab(), QStringLiteral("Auto"));
    QCOMPARE(run->module->zauto_table.recordCount(), 0);
    // The first user of a new company has to be both confirmed and a superuser. A missing row or a
    // NULL in either column reads as false and fails.
    QCOMPARE(
        db.scalar(QStringLiteral("SELECT confirmed AND superuser FROM user_table WHERE email = ?"),
              { manager })
            .toBool(),
        true);

    // 4. Two vehicles, one number with a blank; a duplicate is refused and kept.
    for (const QString& number : { QStringLiteral("CJ 10 KAV"), QStringLiteral("B-77-FLT") }) {
        // Adding puts the dataset into Insert, the typed values go into the pending row, and
        // acChangeAuto saves it.
        run->click("acAddAuto");
        type(run->child<QLineEdit>("DBEdit1"), number);
        type(run->child<QLineEdit>("DBEdit5"), QStringLiteral("Fleet desk"));
        run->click("acChangeAuto");
    }
    QCOMPARE(run->module->zauto_table.recordCount(), 2);
    // The same number again: the save must fail, leave the dataset in Insert and keep the typed
    // text, so that the user can correct it.
    run->click("acAddAuto");
    type(run->child<QLineEdit>("DBEdit1"), QStringLiteral("B-77-FLT"));
    run->click("acChangeAuto");
    QCOMPARE(run->module->zauto_table.state(), data::Dataset::State::Insert);
    QCOMPARE(run->child<QLineEdit>("DBEdit1")->text(), QStringLiteral("B-77-FLT"));
    // Escape drops the pending row, which brings the dataset back to Browse and leaves the two
    // saved vehicles.
    QTest::keyClick(run->child<QLineEdit>("DBEdit1"), Qt::Key_Escape);
    QCOMPARE(run->module->zauto_table.state(), data::Dataset::State::Browse);
    // The refused save said why.
    const QStringList errors = run->dialogs.texts(RecordingDialogs::Kind::Error);
    QVERIFY2(errors.size() == 1 && errors.first().contains(QStringLiteral("is taken.")),
        qPrintable(errors.join(u'\n')));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM auto_table")).toLongLong(), 2);
    // Step 5 adds its records to the current vehicle, and step 6 expects CJ 10 KAV in the
    // inspection report, so the cursor has to stand on that row.
    run->module->zauto_table.first();

    // 5. The first vehicle's inspection, vignette, insurances and accessories.
    const struct {
        const char* tab;
        const char* add;
        const char* save;
        // The pickers to fill before saving; an accessory has two, the other records one.
        QList<const char*> dates;
    } records[] = {
        { "VehicleInspection", "acAddInspection", "acModifyInspection", { "DBDateTimePicker3" } },
        { "Vignette", "acAddVignette", "acModifyVignette", { "DBDateTimePicker4" } },
        { "VehicleInsurance", "acAddInsurance", "acModifyInsurance", { "DBDateTimePicker5" } },
        { "CascoInsurance", "acAddCasco", "acModifyCasco", { "DBDateTimePicker6" } },
        { "Accessory", "acAddAccessory", "acModifyAccessory",
            { "DBDateTimePicker7", "DBDateTimePicker8" } },
    };
    for (const auto& record : records) {
        run->showTab(record.tab);
        run->click(record.add);
        for (const char* date : record.dates)
            run->child<ui::DBDateTimePicker>(date)->setDate(QDate(2027, 6, 30));
        run->click(record.save);
    }
    QVERIFY2(run->dialogs.texts(RecordingDialogs::Kind::Error).size()
            == 1, // the duplicate number's, above
        qPrintable(run->dialogs.texts(RecordingDialogs::Kind::Error).join(u'\n')));
    // Each successful save shows one message: 2 vehicles and 5 records make 7. The refused
    // duplicate adds none.
    QCOMPARE(run->dialogs.texts(RecordingDialogs::Kind::Message).size(), 2 + 5);
    // A table name cannot be a bound value, so it is put into the text, while the address is
    // bound. The accessory's two dates still make one row.
    for (const char* table : { "inspection_table", "vignette_table", "insurance_table",
             "casco_table", "accessory_table" })
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE guser = ?")
                               .arg(QLatin1String(table)),
                       { manager })
                     .toLongLong(),
            1);

    // 6. The main report previewed; the inspection and users PDFs written and read back.
    run->showTab("Auto");
    run->click("acReport");
    QCOMPARE(run->previewer.previewed.size(), 1);
    QTemporaryDir pdfs;
    // The save dialogs are answered in this order, so the inspection report must be asked for
    // before the users report. The first name has no extension and is read back below with ".pdf"
    // added; the second already has it and stays as it is.
    run->dialogs.saveAnswers
        = { QDir(pdfs.path()).filePath(QStringLiteral("inspection of the first car")),
              QDir(pdfs.path()).filePath(QStringLiteral("Users.pdf")) };
    run->showTab("VehicleInspection");
    run->click("acReportInspection");
    run->showTab("Users");
    run->click("acReportUsers");
    const QString inspectionText = test::pdfPages(
        QDir(pdfs.path()).filePath(QStringLiteral("inspection of the first car.pdf")))
                                       .join(u'\n');
    QVERIFY2(inspectionText.contains(QStringLiteral("CJ 10 KAV")), qPrintable(inspectionText));
    // The long unique address may wrap inside its box: compare without blanks.
    QString usersText
        = test::pdfPages(QDir(pdfs.path()).filePath(QStringLiteral("Users.pdf"))).join(QString());
    // An address broken over two lines comes out of the PDF with white space in it; removing all
    // white space joins it again. The first 20 characters are enough for the comparison.
    usersText.remove(QRegularExpression(QStringLiteral("\\s")));
    QVERIFY2(usersText.contains(manager.left(20)), qPrintable(usersText));

    // 7. A second user without "SuperUser"; a second run signs in as that user.
    QTimer::singleShot(0, run->form.get(), [&] {
        QWidget* window = QApplication::activeModalWidget();
        QVERIFY(window && window->objectName() == QLatin1String("FormRegister"));
        in<QLineEdit>(*window, "Edit3")->setText(driver);
        in<QCheckBox>(*window, "CheckBox1")->setChecked(false);
        QTest::mouseClick(in<QPushButton>(*window, "Button3"), Qt::LeftButton);
        // If the window is still open after the button, it is closed here; otherwise its event
        // loop would keep the click from returning.
        if (window->isVisible())
            window->close();
    });
    run->click("acAddUser");
    const QString driverPassword = passwordMailedTo(driver);
    QVERIFY(!driverPassword.isEmpty());
    QCOMPARE(run->module->zuser_table1.recordCount(), 2);
    // The old run has to be gone before the next is built. Assigning a new one directly would
    // construct it while the first still had the folder and store in use.
    run.reset();

    run = std::make_unique<Run>(db, installation.path(), store);
    run->activate([&](accounts::FormLogin& login) {
        QCOMPARE(login.loginEmail()->text(), manager); // remembered from the last sign-in
        QCOMPARE(login.loginPassword()->text(), password);
        signIn(login, driver, driverPassword);
    });
    QCOMPARE(run->form->windowTitle(), QStringLiteral("Kavrel Alerts ") + driver);
    // The driver sees both vehicles although the manager entered them: users of one company share
    // its data.
    QCOMPARE(run->module->zauto_table.recordCount(), 2);
    // Without the superuser right the vehicle's number and the grid are locked, while DBEdit6
    // stays open for editing.
    QVERIFY(run->child<QLineEdit>("DBEdit1")->isReadOnly());
    QVERIFY(run->child<ui::DBGrid>("DBGridAuto")->isGridReadOnly());
    QVERIFY(!run->child<QLineEdit>("DBEdit6")->isReadOnly());
    run->showTab("VehicleInspection");
    run->click("acAddInspection");
    run->child<ui::DBDateTimePicker>("DBDateTimePicker3")->setDate(QDate(2027, 9, 14));
    run->click("acModifyInspection");
    // Every Run has its own dialogs, so the list starts empty and holds just this save's message.
    QCOMPARE(run->dialogs.texts(RecordingDialogs::Kind::Message),
        QStringList { QStringLiteral("The data has been recorded.") });
    // The delete action must have no effect for this user: the count stays at 2.
    run->click("acDeleteAuto");
    QCOMPARE(run->module->zauto_table.recordCount(), 2);
    run.reset();

    // 8. Another company registers and signs in: none of this is there.
    run = std::make_unique<Run>(db, installation.path(), store);
    run->activate([&](accounts::FormLogin& login) {
        login.pages()->setCurrentIndex(1);
        login.registerEmail()->setText(stranger);
        QTest::mouseClick(login.registerButton(), Qt::LeftButton);
        signIn(login, stranger, passwordMailedTo(stranger));
    });
    // Proves that the sign-in worked; without it the empty tables below would mean nothing.
    QCOMPARE(run->form->windowTitle(), QStringLiteral("Kavrel Alerts ") + stranger);
    // The first company's two vehicles are still in the database, so 0 shows that rows are
    // filtered by company. The user count of 1 is the stranger alone, without the manager and
    // driver.
    QCOMPARE(run->module->zauto_table.recordCount(), 0);
    QCOMPARE(run->module->zuser_table1.recordCount(), 1);
    for (data::Dataset* records : run->module->recordDatasets())
        QCOMPARE(records->recordCount(), 0);
}

QTEST_MAIN(TestNewcomer)
#include "tst_newcomer.moc"
