#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QPushButton;
class QToolButton;
class QWidget;

namespace kavrel::ui {

class CommandRunner;

// A window's action list: its named actions, whose handlers run through the
// window's CommandRunner, and the buttons that trigger them. The list is a
// child of the window named "ActionList1", and owns its actions (named as
// given); buttons belong to the widget they are made on.
class ActionList : public QObject {
    Q_OBJECT

public:
    // runner must outlive the list.
    ActionList(CommandRunner& runner, QWidget* window);

    // A new action: caption as its text, icon (a resource path) if any. Each
    // trigger runs handler through the runner, then the list's follow-up.
    QAction* add(const QString& name, const QString& caption, std::function<void()> handler,
        const QString& icon = {});
    // The action of that name, or null.
    QAction* action(const QString& name) const { return m_actions.value(name); }

    // Runs after every handler, whether it ended or failed (for a window that
    // closes once a command has done its work).
    void setFollowUp(std::function<void()> followUp) { m_followUp = std::move(followUp); }

    // A push button on parent that shows the action's caption and triggers
    // it when clicked; not auto-default, so that Enter runs only the
    // window's default button.
    QPushButton* pushButton(const QString& name, const QString& actionName, QWidget* parent,
        const QString& hint = {}) const;
    // A tool button on parent with the action as its default action: it
    // shows the action's caption and icon and triggers it.
    QToolButton* toolButton(const QString& name, const QString& actionName, QWidget* parent) const;

private:
    QAction* required(const QString& name) const;

    CommandRunner& m_runner;
    QHash<QString, QAction*> m_actions;
    std::function<void()> m_followUp;
};

} // namespace kavrel::ui
