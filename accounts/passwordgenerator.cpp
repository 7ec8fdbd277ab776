#include "passwordgenerator.h"

#include <QRandomGenerator>

namespace kavrel::accounts {

static_assert(VALIDCHAR.size() == 62);

namespace {

constexpr qint64 minimumLength = 12;
constexpr qint64 lengthChoices = 12; // 12 to 23

} // namespace

QString GetPassword()
{
    // The 64-bit bounded() draws again when a value falls outside the range,
    // so every outcome is exactly equally likely; the 32-bit overloads scale
    // the draw instead and favour some values very slightly.
    QRandomGenerator* random = QRandomGenerator::system();
    const qint64 length = minimumLength + random->bounded(lengthChoices);
    QString password;
    password.reserve(length);
    while (password.size() < length)
        password += VALIDCHAR[random->bounded(qint64 { VALIDCHAR.size() })];
    return password;
}

} // namespace kavrel::accounts
