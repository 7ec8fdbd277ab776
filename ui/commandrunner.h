#pragma once

#include <functional>

namespace kavrel::ui {

class Dialogs;

// Runs every command and window handler: an error the command does not catch
// ends up in the standard error box with its own text, the command stops and
// the window stays open.
class CommandRunner {
public:
    explicit CommandRunner(Dialogs& dialogs)
        : m_dialogs(dialogs)
    {
    }

    // True when the command ran to its end.
    bool run(const std::function<void()>& command) noexcept;
    Dialogs& dialogs() const { return m_dialogs; }

private:
    Dialogs& m_dialogs;
};

} // namespace kavrel::ui
