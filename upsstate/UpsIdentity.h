#pragma once

#include <QString>
#include <cstdint>

// The device identity read once per connection. Texts hold at most 100
// characters; ModelClass is 0 until the first identification, then 1..7.
struct TUpsIdentity {
    QString Model;
    QString SerialNo;
    QString Release;
    QString Manufacturer;
    std::uint8_t ModelClass = 0;

    friend bool operator==(const TUpsIdentity&, const TUpsIdentity&) = default;
};
