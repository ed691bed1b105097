#pragma once

#include <QString>

#include <functional>

class Program;
class ProgramSettingsPage;
class UpsSearch;

// "Find UPS" beside the port box: each port's result goes to the log pane,
// and the port that answered into the box and the settings, to be used by
// "Save all settings && Reconnect". The button is off while the search runs.
// Returns the search, owned by the page.
UpsSearch* BindFindUpsButton(ProgramSettingsPage& page, Program& program,
                             const std::function<void(const QString&)>& logLine);
