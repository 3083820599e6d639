#pragma once
// Routes the headset editors' notifications to the headset behind them (its audio operations)
// and serves the surround page's option.
class QWidget;

namespace kalven {

class CNotifyRoutes;

// "6533_" controls, "custom_eq_name_combo", "magic_enable_option", "magic_option_" n,
// "hs_EQ_btn_save", "hs_EQ_btn_delete", "virtual_enable_option" and the "Virtual7.1_Op_tab"
// click (which first selects its function page as every tab does).
void RegisterHeadsetEditorRoutes(CNotifyRoutes& routes);

// Shows the library's surround setting in a headset page's surround option (disabled without
// an audio library).
void ShowHeadsetSurround(QWidget* page);

}  // namespace kalven
