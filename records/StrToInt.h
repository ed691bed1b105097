#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <stdexcept>

// Text typed by the user that is not an integer. The message is the one the
// user sees in the error box.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString& text);
};

// Text typed by the user as an integer, by the same rules as every other
// integer the program reads (ParseInt32); anything else throws ConversionError.
std::int32_t StrToInt(QStringView text);
