// Feeds the chart window a hundred plausible polls (with a short mains
// failure in the middle) and saves pictures of the window and of the upper
// chart's channel menu, for a person to look at.
//   graphform_demo <window.png> [<menu.png>]
#include "windows/GraphFormU.h"

#include "controls/HeartMachine.h"
#include "upsstate/UpsReadings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <cstdio>
#include <random>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <window.png> [<menu.png>]\n", argv[0]);
        return 2;
    }

    TGraphForm form;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    TUpsReadings r;
    for (int poll = 0; poll < 100; ++poll) {
        const bool mainsFailed = poll >= 55 && poll < 70;
        r.InputVoltage = mainsFailed ? 0 : int(231 + 2.0 * noise(rng));
        r.OutputVoltage = int(230 + 0.6 * noise(rng));
        r.BatteryVoltage =
            Tenths{int(10 * (mainsFailed ? 26.4 - 0.08 * (poll - 55) : 27.3 + 0.1 * noise(rng)))};
        r.OutputPower = int(300 + 12.0 * noise(rng));
        r.InputPower = mainsFailed ? 0 : int(*r.OutputPower * 1.07 + 4.0 * noise(rng));
        form.AddReadings(r);
    }
    form.show();
    QApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;

    if (argc > 2) {
        QMenu* menu = form.Voltages()->ChannelMenu();
        menu->actions().front()->trigger(); // hide "Input Voltage"
        menu->setActiveAction(menu->actions().at(1));
        menu->popup(form.Voltages()->mapToGlobal(QPoint(20, 10)));
        QApplication::processEvents();
        if (!menu->grab().save(QString::fromLocal8Bit(argv[2]))) return 1;
    }
    return 0;
}
