/*
 * Turns an exception from a command into an error box and a false result.
 */
#include "commandrunner.h"

#include "dialogs.h"

#include "base/usererror.h"

#include <QString>

#include <exception>

namespace kavrel::ui {

// Being noexcept, it ends the program on any exception neither handler matches.
bool CommandRunner::run(const std::function<void()>& command) noexcept
{
    try {
        command();
        return true;
    } catch (const UserError& error) {
        m_dialogs.error(error.text());
    } catch (const std::exception& error) {
        m_dialogs.error(QString::fromLocal8Bit(error.what()));
    }
    return false;
}

} // namespace kavrel::ui
