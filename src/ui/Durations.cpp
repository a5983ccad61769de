/*
 * Rounds to whole seconds before splitting them, so a carry reaches the minutes and hours.
 */
#include "ui/Durations.h"

QString Durations::Clock(uint64_t ms, ERound round)
{
    // Testing the remainder avoids the overflow that adding 999 could cause; 59,001 ms gives 1:00
    // Up, 0:59 Down.
    const uint64_t seconds = round == ERound::Up ? ms / 1000 + (ms % 1000 != 0 ? 1 : 0) : ms / 1000;
    const uint64_t hours = seconds / 3600;
    const uint64_t minutes = seconds / 60 % 60;
    const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secondsText);
}
