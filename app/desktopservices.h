#pragma once

#include <QString>

namespace kavrel::app {

// What the About page's links reach outside the application: the system's
// default applications and new processes. The window receives it, so tests
// record the calls instead of launching anything.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Hands a web or mail address to the system's default browser or mail
    // program. True when the system accepted it.
    virtual bool openUrl(const QString& address) = 0;
    // Opens a local file with the system's default application for its type.
    // True when the system accepted it.
    virtual bool openDocument(const QString& path) = 0;
    // Starts a program as a new process, with the argument as its single
    // argument (none when the argument is empty), and returns without waiting
    // for it. False when it could not be started.
    virtual bool startProcess(const QString& program, const QString& argument) = 0;
};

// The desktop itself, through QDesktopServices and QProcess.
class QtDesktopServices : public DesktopServices {
public:
    bool openUrl(const QString& address) override;
    bool openDocument(const QString& path) override;
    bool startProcess(const QString& program, const QString& argument) override;
};

} // namespace kavrel::app
