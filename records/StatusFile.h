#pragma once

#include "platform/NumberFormat.h"
#include "upsstate/UpsIdentity.h"
#include "upsstate/UpsReadings.h"

#include <QString>
#include <cstdint>
#include <vector>

// One line of the status file: "<number>;<unit>;<label>;<value>".
struct StatusRowText {
    std::uint16_t number = 0;
    QString unit;
    QString label;
    QString value;
};

// The rows of one snapshot in file order, with the numbers formatted for the
// given decimal separator.
std::vector<StatusRowText> StatusRows(const TUpsIdentity& identity, const TUpsReadings& readings,
                                      QChar separator = DecimalSeparator());

// Replaces the status file with the current snapshot (Windows-1252, CR LF).
// The new content goes to a temporary file in the same folder that is renamed
// over the old one, so a reader sees either the previous snapshot or the new one,
// never an empty or half-written file. Throws FileError, naming the file and the
// system's reason, when the file is write-protected or the temporary file, its
// write or the rename fails; the previous snapshot then stays. The caller decides
// how often to say so: the file is rewritten after every poll.
void WriteStatus(const QString& fileName, const TUpsIdentity& identity, const TUpsReadings& readings);
