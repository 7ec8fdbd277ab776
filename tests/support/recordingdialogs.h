#pragma once

#include "ui/dialogs.h"

#include <QList>
#include <QStringList>

namespace kavrel::test {

// The person, in tests: records every box shown and answers file dialogs
// from queues (an empty answer is a cancel).
class RecordingDialogs : public ui::Dialogs {
public:
    enum class Kind { Message, Information, Error, SaveFile, OpenFile };
    struct Shown {
        Kind kind;
        QString text;
    };

    void message(const QString& text) override { show(Kind::Message, text); }
    void information(const QString& text) override { show(Kind::Information, text); }
    void error(const QString& text) override { show(Kind::Error, text); }
    void setWaiting(bool on) override
    {
        waiting = on;
        waits += on ? 1 : 0;
    }
    QString saveFileName(const QString& suggestedPath, const QString&) override
    {
        shown << Shown { Kind::SaveFile, suggestedPath };
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
    // Recorded with its filter; answered from its own queue.
    QString openFileName(const QString& filter) override
    {
        shown << Shown { Kind::OpenFile, filter };
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    }
    // The filter entry chosen comes from its own queue: the first entry of
    // the filter when that is empty.
    SaveChoice saveFileChoice(const QString& suggestedPath, const QString& filter) override
    {
        const QString path = saveFileName(suggestedPath, filter);
        return { path,
            filterAnswers.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0)
                                    : filterAnswers.takeFirst() };
    }

    void show(Kind kind, const QString& text)
    {
        boxWhileWaiting = boxWhileWaiting || waiting;
        shown << Shown { kind, text };
    }

    QStringList texts(Kind kind) const
    {
        QStringList result;
        for (const Shown& s : shown) {
            if (s.kind == kind)
                result << s.text;
        }
        return result;
    }

    QList<Shown> shown;
    // How often a command showed it waits, whether it still does, and
    // whether a box came while it did (a box must end the wait first).
    int waits = 0;
    bool waiting = false;
    bool boxWhileWaiting = false;
    QStringList saveAnswers;
    QStringList filterAnswers;
    QStringList openAnswers;
};

} // namespace kavrel::test
