#pragma once

// For tests that link the application library: a started data module on the
// sample fleet (ModuleFixture) and its main window, shown, with the person
// answered by the recording dialogs (or by real boxes:
// BasicMainWindowFixture<ModalDialogs>).

#include "app/formkavrel.h"
#include "data/datamoduleauto.h"
#include "modulefixture.h"
#include "recordingdesktop.h"
#include "recordingdialogs.h"

#include <QAction>
#include <QTabWidget>

#include <memory>

namespace kavrel::test {

template <typename Dialogs = RecordingDialogs> struct BasicMainWindowFixture : ModuleFixture {
    explicit BasicMainWindowFixture(bool superuser = true, bool signedIn = true,
        TestDatabase::Server server = TestDatabase::Server::Main)
        : BasicMainWindowFixture(options(superuser, signedIn, server))
    {
    }
    explicit BasicMainWindowFixture(const Options& options)
        : ModuleFixture(options)
    {
        form = std::make_unique<app::FormKavrel>(*module, dialogs, desktop);
        form->FirstLogin = false; // signed in above, or staying signed out: no login window
        form->show();
        form->activateWindow();
    }

    static Options options(bool superuser, bool signedIn, TestDatabase::Server server)
    {
        Options options;
        options.superuser = superuser;
        options.signedIn = signedIn;
        options.server = server;
        return options;
    }

    template <typename T> T* child(const char* name) const
    {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QTabWidget* tabs() const { return child<QTabWidget>("PageControl1"); }
    void showTab(const char* name) const { tabs()->setCurrentWidget(child<QWidget>(name)); }
    void trigger(const char* action) const { form->action(QString::fromLatin1(action))->trigger(); }

    Dialogs dialogs;
    RecordingDesktop desktop;
    std::unique_ptr<app::FormKavrel> form;
};

struct MainWindowFixture : BasicMainWindowFixture<> {
    using BasicMainWindowFixture::BasicMainWindowFixture;
};

} // namespace kavrel::test
