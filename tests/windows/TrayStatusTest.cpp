// What the tray icon tells: its state and tooltip from the readings, whether
// the UPS answers and where the readings come from.
#include "upsstate/StatusCodes.h"
#include "windows/ProgramIcon.h"
#include "windows/TrayStatus.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// Fills only the four readings that the cases below vary and leaves the rest as a new TUpsReadings
// has them. The default battery status 1 stands for a battery that is not depleted; the low
// battery case passes kBatteryDepleted instead.
TUpsReadings readings(Reading event, Reading charge, Reading runtime, Reading batteryStatus = 1)
{
    TUpsReadings r;
    r.EventCode = event;
    r.BatteryCharge = charge;
    r.BatteryRuntime = runtime;
    r.BatteryStatus = batteryStatus;
    return r;
}

TEST(TrayStatus, EachStateWithItsTooltip)
{
    struct Case {
        const char* name;
        TUpsReadings readings;
        // Three states: no value while nothing has been told yet, true while the UPS answers,
        // false once it is silent. False outweighs the readings: 82 % and 41 min are still there
        // in that case, but the tooltip leaves them out.
        std::optional<bool> answering;
        // Empty when no server is followed; otherwise the tooltip gets a third line with this
        // text.
        QString followed;
        IconState state;
        QString tooltip;
    };
    const Case cases[] = {
        {"nothing told yet", {}, std::nullopt, {}, IconState::Mains, "KavrinUPS\nWaiting for the UPS"},
        {"on mains", readings(kEventNormal, 100, 35), true, {}, IconState::Mains,
         "KavrinUPS\nOn mains — 100 %, 35 min left"},
        {"on battery", readings(kEventInputOkOnBattery, 82, 41), true, {}, IconState::OnBattery,
         "KavrinUPS\nOn battery — 82 %, 41 min left"},
        {"on battery, runtime missing", readings(kEventInputOkOnBattery, 82, std::nullopt), true, {},
         IconState::OnBattery, "KavrinUPS\nOn battery — 82 %"},
        {"on battery, no figures", readings(kEventInputOkOnBattery, std::nullopt, std::nullopt), true, {},
         IconState::OnBattery, "KavrinUPS\nOn battery"},
        {"battery depleted", readings(kEventInputOkOnBattery, 9, 2, kBatteryDepleted), true, {},
         IconState::LowBattery, "KavrinUPS\nBattery low — 9 %, 2 min left"},
        {"silent: the last readings do not count", readings(kEventInputOkOnBattery, 82, 41), false, {},
         IconState::NotAnswering, "KavrinUPS\nUPS not answering"},
        {"following a server", readings(kEventNormal, 100, 35), true, "kavrin@nas:3493", IconState::Mains,
         "KavrinUPS\nOn mains — 100 %, 35 min left\nFollowing kavrin@nas:3493"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrayStatus status = TrayStatusOf(c.readings, c.answering, c.followed);
        EXPECT_EQ(status.state, c.state);
        // The flag has no column of its own in the table, because it must be true exactly when a
        // followed server is named.
        EXPECT_EQ(status.following, !c.followed.isEmpty());
        EXPECT_EQ(status.tooltip, c.tooltip);
    }
}

// The states must read apart at the smallest size the tray uses.
TEST(ProgramIcon, EveryStateLooksDifferentAt16Pixels)
{
    // The four states without the following mark, and the mains state once more with it, so that
    // the mark alone must also change the picture.
    const std::pair<IconState, bool> looks[] = {
        {IconState::Mains, false},        {IconState::OnBattery, false},   {IconState::LowBattery, false},
        {IconState::NotAnswering, false}, {IconState::Mains, true},
    };
    std::vector<QImage> images;
    for (const auto& [state, following] : looks) {
        const QIcon icon = ProgramIcon(state, following);
        // The lists compare in order, so the sizes must be there from small to large and with no
        // extra one.
        EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
        images.push_back(icon.pixmap(16, 16).toImage());
    }
    // Compares each pair once by its pixels: five images give ten pairs. The numbers in the
    // message are positions in looks, so 0 and 4 would mean that the following mark cannot be
    // seen.
    for (std::size_t a = 0; a < images.size(); ++a)
        for (std::size_t b = a + 1; b < images.size(); ++b) EXPECT_NE(images[a], images[b]) << a << " and " << b;
}

TEST(ProgramIcon, TheSvgIsTheSameDrawing)
{
    // The checks below compare literal text, so another attribute order or number format fails
    // them even if the drawing stays the same.
    const QByteArray svg = ProgramIconSvg();
    EXPECT_TRUE(svg.startsWith("<?xml")) << svg.constData();
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 16 16\""));
    EXPECT_TRUE(svg.contains("<rect x=\"2\" y=\"4\" width=\"11\" height=\"8\" rx=\"1\" ry=\"1\" fill=\"#008000\""));
    EXPECT_TRUE(svg.contains("<polygon points=\"8.5,4.8 5,8.5 7.5,8.5 6.5,11.2 10,7.5 7.5,7.5\" fill=\"#ffff00\"/>"));
    EXPECT_FALSE(svg.contains("circle")) << "the launcher's icon has no following dot";
}

} // namespace
