#pragma once
// The main window's preferences: the settings window (language and update list), the skin
// picker and the skin change it broadcasts, the about window and the maker's home page.
#include <QUrl>

#include <vector>

#include "shell/notify_routes.h"
#include "update/update_check.h"

namespace kalven {

class CMainWnd;
class CSetWnd;

// Claims "setbtn", "skinbtn" and "logo_btn" and makes the window the receiver of skin changes.
// Shows the background the user chose at an earlier start, when there is one.
void RestoreSkinChoice(CMainWnd& window);
void RegisterSettingsRoutes(CNotifyRoutes& routes, CMainWnd& window);

// The desktop section of a built settings window: "start with the desktop" and a switch per
// kind of desktop notification, each stored as soon as it is changed.
void AddDesktopSettings(CSetWnd& wnd);

// The settings window, modal; anchored opens it beside "setbtn", otherwise centred.
void OpenSettingsWindow(CMainWnd& window, bool anchored);
void OpenAboutWindow(CMainWnd& window);
// The upgrade-status message, passed on to the settings window when it is open.
void RelayUpgradeStatus(CMainWnd& window, int wParam, int lParam);
// The open settings window, or null.
CSetWnd* OpenSettings(const CMainWnd& window);

// The update targets with the versions of the connected products and of the program.
std::vector<UpdateTarget> CollectUpdateTargets(CMainWnd& window);
// KALVEN_UPDATE_SERVER (even empty) over settings.ini's UPDATE_SERVER; likewise
// KALVEN_UPDATE_CA_FILE over UPDATE_CA_FILE.
UpdateServer ConfiguredUpdateServer();
// settings.ini's HOME_PAGE when it is an http or https address, else the built-in page.
QUrl MakerHomePage();

}  // namespace kalven
