#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kavrel {

// The application's error for the person at the screen, whichever module
// raised it: text() is meant to be read as it stands. Commands let it travel
// up to the application's error box (ui::CommandRunner), which shows it; the
// data layer's DatabaseError is the kind that carries a database's refusal.
class UserError : public std::exception {
public:
    explicit UserError(QString text)
        : m_text(std::move(text))
        , m_utf8(m_text.toUtf8())
    {
    }
    const QString& text() const noexcept { return m_text; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

} // namespace kavrel
