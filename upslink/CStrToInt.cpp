/*
 * Unreadable text and the text "-1" give the same result.
 */
#include "upslink/CStrToInt.h"

std::int32_t cStrToInt(QStringView text) { return ParseInt32(text).value_or(-1); }
