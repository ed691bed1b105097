/*
 * Turns an empty result of ParseInt32 into an exception whose message quotes the rejected text in
 * UTF-8.
 */
#include "records/StrToInt.h"

#include "platform/ParseInt32.h"

ConversionError::ConversionError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString())
{
}

std::int32_t StrToInt(QStringView text)
{
    const std::optional<std::int32_t> value = ParseInt32(text);
    if (!value) throw ConversionError(text.toString());
    return *value;
}
