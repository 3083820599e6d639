#pragma once
// Menus from the skin's menu files and the tray icon.
//
// A menu file is XML: <Menu> holding <MenuElement name=".." textid=".." userdata=".."
// icon=".."/> items, <Separator/>, and <MenuElement submenu="true"> holding a submenu.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace kalven {

// What a menu choice hands its receiver.
struct MenuItemRecord {
  QString name;
  QString userData;
  QString text;
};
using MenuChoiceHandler = std::function<void(const MenuItemRecord&)>;

// Alignment bits of a menu's anchor point.
enum MenuAlign { kMenuAlignLeft = 2, kMenuAlignTop = 4, kMenuAlignRight = 8, kMenuAlignBottom = 16 };

// Builds a menu from a menu file (relative to the skin folder); nullptr when the file is
// missing or malformed. Texts are resolved from the current language.
QMenu* BuildSkinMenu(const QString& menuFile, QWidget* parent, MenuChoiceHandler onChoice);
// Where a menu of the given size goes for an anchor point and alignment: with kMenuAlignLeft
// the point is the menu's left edge, with kMenuAlignRight its right edge; likewise top/bottom.
QPoint MenuPosition(QPoint anchor, int alignment, QSize menuSize);
// Opens a menu at an anchor point with the given alignment (not waiting for a choice).
void PopupSkinMenu(QMenu* menu, QPoint anchor, int alignment);

// The tray icon. It shows only while a tray host is there to show it: the host is looked for
// at start and whenever one may have come or gone: a status-notifier watcher on the session
// bus taking or leaving its name, or on X a tray taking the tray selection or its window going.
// Only where neither can be heard (an X server whose platform plugin does not tell, or a host
// probe that replaces the look-up) is it looked for on a timer: every ten seconds, every second
// while the window is hidden in the tray.
class CTrayIcon : public QObject {
  Q_OBJECT
 public:
  // Mouse events of the icon, in the numbering the window handlers use.
  enum Event { kLeftButtonUp = 0x0202, kRightButtonUp = 0x0205 };
  explicit CTrayIcon(QObject* parent = nullptr);
  ~CTrayIcon() override;
  void Create(const QString& iconFile, const QString& tooltip, std::function<void(int event)> onEvent);
  void Remove();
  bool IsVisible() const;
  // Whether a tray host shows the icon now; a window must not hide into a tray that is not there.
  bool HostPresent() const { return hostPresent_; }
  // Closely: the window is hidden in the tray, so losing the tray must be noticed at once.
  void SetWatchClosely(bool closely);
  static bool IsTrayAvailable();
  // Replaces the look-up of the tray host (an empty function restores it); for desktops the
  // test run cannot start.
  static void SetHostProbe(std::function<bool()> probe);
  // Whether the host is looked for on a timer (nothing tells of its comings and goings).
  bool LooksOnTimer() const;

 public Q_SLOTS:
  // Looks for the tray host again at once.
  void RecheckHost();

 Q_SIGNALS:
  void hostChanged(bool present);

 private:
  void ShowIcon();
  // On X: the platform plugin's word that the tray selection's owner changed. False when the
  // plugin has no such signal.
  bool HearXTray();
  // Starts, re-times or stops the timed look to fit what can be heard.
  void UpdateWatch();
  // IsTrayAvailable with what is known of the bus's status-notifier watcher.
  static bool TrayAvailable(bool watcherOnBus);

  QSystemTrayIcon* icon_ = nullptr;
  QTimer* watch_ = nullptr;
  QString iconFile_, tooltip_;
  std::function<void(int event)> onEvent_;
  bool hostPresent_ = false;
  bool watcherOnBus_ = false;
  bool xTrayHeard_ = false;
  bool watchClosely_ = false;
};

}  // namespace kalven
