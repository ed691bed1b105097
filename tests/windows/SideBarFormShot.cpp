// Renders the gauge panel as a person would see it after the identification
// of a class 2 UPS and one poll, for a look by eye:
//   sidebarform_shot <out.png>
#include "windows/SideBarFormU.h"

#include "upsstate/UpsReadings.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    TSideBarForm form;
    form.FitToModel(RatingOf(2));
    TUpsReadings readings;
    readings.InputVoltage = 230;
    readings.OutputVoltage = 229;
    readings.OutputPower = 300;
    readings.OutputLoad = 25;
    readings.BatteryVoltage = Tenths{272};
    form.SetValues(readings);
    form.show();
    QApplication::processEvents();
    return form.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
