#pragma once

#include "upsstate/UpsReadings.h"
#include "windows/ProgramIcon.h"

#include <QString>

#include <optional>

// What the tray icon says: its state and its tooltip.
struct TrayStatus {
    IconState state = IconState::Mains;
    bool following = false;
    QString tooltip;

    // Only a new state or source draws a new icon; the tooltip may change
    // with every poll.
    bool sameIcon(const TrayStatus& other) const { return state == other.state && following == other.following; }
    friend bool operator==(const TrayStatus&, const TrayStatus&) = default;
};

// The tray's status from the last poll's readings and whether the UPS
// answers (unknown before it first answered or fell silent). `followedUps`:
// "ups@host:port" while following a server, else empty.
TrayStatus TrayStatusOf(const TUpsReadings& readings, std::optional<bool> answering, const QString& followedUps);
