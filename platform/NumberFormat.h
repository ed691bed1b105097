#pragma once

#include <QChar>
#include <QString>

// Number texts as the user's regional settings want them: the decimal separator
// comes from the C library's numeric locale (LC_NUMERIC / LC_ALL), which
// QCoreApplication installs from the environment at start-up.
QChar DecimalSeparator();
