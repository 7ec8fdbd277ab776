/*
 * Builds actions that run their handlers through the command runner, and buttons that find those
 * actions by name. An action must be added before a button asks for it, since the lookup throws on
 * an unknown name.
 */
#include "actionlist.h"

#include "commandrunner.h"

#include <QAction>
#include <QIcon>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <stdexcept>

namespace kavrel::ui {

ActionList::ActionList(CommandRunner& runner, QWidget* window)
    : QObject(window)
    , m_runner(runner)
{
    setObjectName(QStringLiteral("ActionList1"));
}

QAction* ActionList::add(
    const QString& name, const QString& caption, std::function<void()> handler, const QString& icon)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    if (!icon.isEmpty())
        action->setIcon(QIcon(icon));
    connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] {
        m_runner.run(handler);
        // The runner reports a failure by its result instead of throwing, so the follow-up comes
        // after a failed handler too. It is read at each trigger, so it may be set after the
        // actions are added.
        if (m_followUp)
            m_followUp();
    });
    m_actions.insert(name, action);
    return action;
}

QAction* ActionList::required(const QString& name) const
{
    QAction* found = m_actions.value(name);
    // A button wired to no action is a fault of the window's code.
    if (!found)
        throw std::logic_error("no action " + name.toStdString());
    return found;
}

QPushButton* ActionList::pushButton(
    const QString& name, const QString& actionName, QWidget* parent, const QString& hint) const
{
    QAction* action = required(actionName);
    // The caption is copied once here; a later change of the action's text does not reach this
    // button.
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(name);
    if (!hint.isEmpty())
        button->setToolTip(hint);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

QToolButton* ActionList::toolButton(
    const QString& name, const QString& actionName, QWidget* parent) const
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setDefaultAction(required(actionName));
    return button;
}

} // namespace kavrel::ui
