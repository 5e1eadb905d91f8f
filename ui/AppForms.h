#pragma once

class QApplication;
struct TStartupOptions;

// The look of the whole program: Qt's Fusion style with a dark palette and a
// few rounded touches.
void ApplyAppStyle(QApplication& App);

// Creates the program's six forms, in this order, as their global instances:
// VelkVNCWnd (the main window, whose creation loads the preferences and the
// recent hosts), ConnectDlg, VNCLogWnd, VNCPasswordDlg, SettingsDlg,
// AboutDlg. All start hidden; the caller shows the main window, then calls
// its RunStartupOptions. Startup holds what the command line asked for
// (default: a start without arguments).
void CreateAppForms();
void CreateAppForms(const TStartupOptions& Startup);

// Frees the six forms in the reverse order and clears the globals. The main
// window goes last; its destruction saves the recent hosts.
void FreeAppForms();
