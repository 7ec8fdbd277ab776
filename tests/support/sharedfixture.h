#pragma once

#include <QString>
#include <QTest>

#include <memory>
#include <utility>

namespace kavrel::test {

// One fixture for the rows of a data-driven test function that only look at
// it (or that follow each other as a person would, one value after the
// other): made by the first row that asks for it, made anew when the key
// changes (e.g. the field under test) and after a failed row, and gone
// before any other test function runs. The test class calls init() and
// cleanup() from its own init() and cleanup().
template <typename Fixture> class SharedFixture {
public:
    template <typename... Args> Fixture& get(const QString& key, Args&&... args)
    {
        const QString function = QString::fromLatin1(QTest::currentTestFunction());
        if (!m_fixture || m_function != function || m_key != key) {
            m_fixture.reset();
            m_fixture = std::make_unique<Fixture>(std::forward<Args>(args)...);
            m_function = function;
            m_key = key;
        }
        return *m_fixture;
    }
    void init()
    {
        if (m_fixture && m_function != QString::fromLatin1(QTest::currentTestFunction()))
            m_fixture.reset();
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_fixture.reset();
    }

private:
    std::unique_ptr<Fixture> m_fixture;
    QString m_function;
    QString m_key;
};

} // namespace kavrel::test
