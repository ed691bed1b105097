#pragma once

#include "core/Program.h"
#include "support/FakeSerialLine.h"
#include "support/Files.h"
#include "support/RecordingView.h"

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <utility>

// One program in a folder of its own over a scripted UPS on mains, its
// power-off recorded by a PowerOffRecorder built from the given arguments,
// and its lost links tried again within 100 ms.
template <typename PowerOffRecorder>
struct ScriptedProgram {
    template <typename... Args>
    explicit ScriptedProgram(Args&&... args) : powerOff(std::forward<Args>(args)...)
    {
        line.actAsAUps();
        line.setValue("vOs", "3");
        line.setValue("vBs", "2");
        line.setValue("vAa", "0");
        view.watch(program);
        program.setPowerOff(&powerOff);
        program.monitor().setRetrySchedule({std::chrono::milliseconds(100), std::chrono::milliseconds(100),
                                            std::chrono::milliseconds(1000)});
    }
    ~ScriptedProgram() { program.Exit(); }
    ScriptedProgram(const ScriptedProgram&) = delete;
    ScriptedProgram& operator=(const ScriptedProgram&) = delete;

    void start(const QByteArray& ini)
    {
        writeFile(dir.filePath("KavrinUPS.ini"), ini);
        program.Start();
        program.monitor().shutdownTick(); // the deferred start, without the wait
    }
    Monitor& monitor() { return program.monitor(); }

    PowerOffRecorder powerOff; // outlives the program
    QTemporaryDir dir;
    std::unique_ptr<FakeSerialLine> ownedLine = std::make_unique<FakeSerialLine>();
    FakeSerialLine& line = *ownedLine;
    Program program{dir.path(), std::move(ownedLine)};
    RecordingView view;
};
