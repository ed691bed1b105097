// Pictures of the power history for a person to look at: the chart window
// showing the last day from a made-up history (with two mains failures), its
// channel menu with the range choice, and the Power history window.
// With a fifth name, the screen with the chart's hint at the first outage
// (under Xvfb: the hint is a window of its own).
//   power_history_shot <chart.png> <menu.png> <window.png> [<hint.png>]
#include "windows/GraphFormU.h"
#include "windows/PowerHistoryWindow.h"

#include "controls/HeartMachine.h"
#include "history/PowerHistory.h"
#include "upsstate/StatusCodes.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <random>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <chart.png> <menu.png> <window.png>\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    qint64 at = 0;
    PowerHistory history(dir.filePath(QStringLiteral("history.sqlite")), [&] { return at; });
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    // A day at one poll every 20 s; the load follows the working day; the
    // mains fail for 25 minutes in the night and 8 minutes in the afternoon.
    const qint64 day = 24 * 3600 * 1000LL;
    int charge = 100;
    for (qint64 t = now - day - 3600 * 1000LL; t <= now; t += 20'000) {
        const double hours = double(t - (now - day)) / 3600'000.0;
        const bool failed = (hours > 6 && hours < 6.42) || (hours > 15 && hours < 15.13);
        const double load = 250 + 120 * std::max(0.0, std::sin((hours - 6) / 12 * 3.14159));
        TUpsReadings r;
        charge = failed ? std::max(20, charge - 1) : std::min(100, charge + 1);
        r.InputVoltage = failed ? 0 : int(231 + 2 * noise(rng));
        r.OutputVoltage = int(230 + 0.5 * noise(rng));
        r.BatteryVoltage = Tenths{int(failed ? 250 - (100 - charge) / 2 : 273 + noise(rng))};
        r.OutputPower = int(load + 8 * noise(rng));
        r.InputPower = failed ? 0 : int(*r.OutputPower * 1.07 + 3 * noise(rng));
        r.BatteryCharge = charge;
        r.BatteryRuntime = charge * 40 / 100;
        r.OutputStatus = failed ? kOutputOnBattery : kOutputOnLine;
        r.EventCode = failed ? kEventInputOkOnBattery : kEventNormal;
        at = t;
        history.polled(r);
    }
    // Older outages for the list.
    for (int days : {3, 9, 17, 45}) {
        TUpsReadings r;
        r.OutputStatus = kOutputOnBattery;
        r.EventCode = kEventInputOkOnBattery;
        r.BatteryCharge = 90 - days;
        r.BatteryRuntime = 30 - days / 2;
        at = now - days * day - 7200'000;
        // Outages of older days: the polls are pruned, the outage rows stay.
        history.polled(r);
        at += days * 11'000;
        history.polled(r);
        r.OutputStatus = kOutputOnLine;
        r.EventCode = kEventNormal;
        at += 20'000;
        history.polled(r);
    }

    TGraphForm form;
    form.setHistory(&history.store());
    form.resize(600, 260);
    form.show();
    form.setRange(TGraphForm::ChartRange::Day);
    QApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;

    QMenu* menu = form.Voltages()->ChannelMenu();
    menu->popup(form.Voltages()->mapToGlobal(QPoint(20, 10)));
    QApplication::processEvents();
    if (!menu->grab().save(QString::fromLocal8Bit(argv[2]))) return 1;
    menu->close();

    if (argc > 4) {
        // The pointer over the night's failure in the upper chart; the hint
        // comes as it would when the pointer rests there.
        THeartMachine* chart = form.Voltages();
        const QPoint at(int(chart->width() * 0.27), chart->height() / 2);
        QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(chart, &move);
        QHelpEvent help(QEvent::ToolTip, at, chart->mapToGlobal(at));
        QApplication::sendEvent(chart, &help);
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
        const QRect area = form.frameGeometry().adjusted(0, 0, 200, 60);
        if (!QGuiApplication::primaryScreen()
                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                 .save(QString::fromLocal8Bit(argv[4])))
            return 1;
    }

    PowerHistoryWindow window(history.store());
    window.show();
    QApplication::processEvents();
    return window.grab().save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
