#pragma once

#include "platform/ParseInt32.h"

#include <QStringView>
#include <cstdint>

// A UPS value as an integer: -1 for text that is not a number.
std::int32_t cStrToInt(QStringView text);
