#pragma once

#include "recordingdialogs.h"
#include "ui/qtdialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace kavrel::test {

// The person, in tests that need real modal windows: every box is recorded
// and shown as the desktop shows it (ui::QtDialogs, a modal QMessageBox with
// its own event loop, taking the activation from the window behind it). A
// timer presses its OK once the box is shown and active, after `whileShown`
// has looked at it. Only the first `realBoxes` boxes are shown; later ones are
// recorded only, so that a fault that keeps opening boxes ends.
class ModalDialogs : public RecordingDialogs {
public:
    explicit ModalDialogs(QWidget* mainWindow = nullptr)
        : m_desktop(mainWindow)
    {
    }
    void setMainWindow(QWidget* mainWindow) { m_desktop.setParent(mainWindow); }

    void message(const QString& text) override
    {
        RecordingDialogs::message(text);
        showReal([&] { m_desktop.message(text); });
    }
    void information(const QString& text) override
    {
        RecordingDialogs::information(text);
        showReal([&] { m_desktop.information(text); });
    }
    void error(const QString& text) override
    {
        RecordingDialogs::error(text);
        showReal([&] { m_desktop.error(text); });
    }

    std::function<void(QMessageBox&)> whileShown;
    int realBoxes = 5;
    // Boxes that were closed although they never became the active window.
    int neverActive = 0;

private:
    void showReal(const std::function<void()>& show)
    {
        if (realBoxes <= 0)
            return;
        --realBoxes;
        // Without a window manager nothing is ever activated: a shown box is enough.
        const bool activation = QGuiApplication::platformName() != QLatin1String("offscreen");
        const QDeadlineTimer deadline(10000);
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QPointer<QMessageBox> box
                = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            const bool active = box->isActiveWindow();
            if (activation && !active && !deadline.hasExpired())
                return;
            closer.stop();
            if (activation && !active)
                ++neverActive;
            if (whileShown)
                whileShown(*box);
            if (box)
                box->button(QMessageBox::Ok)->click();
        });
        closer.start();
        show();
    }

    ui::QtDialogs m_desktop;
};

} // namespace kavrel::test
