#pragma once
// Routes the headset editors' notifications to the headset behind them (its audio operations)
// and serves the surround page's option.
class QWidget;

namespace kalven {

class CNotifyRoutes;

// "6533_" controls, "custom_eq_name_combo", "magic_enable_option", "magic_option_" n,
// "hs_EQ_btn_save", "hs_EQ_btn_delete" and "virtual_enable_option". The "Virtual7.1_Op_tab"
// stays an option tab of the page, which shows the surround when it opens it.
void RegisterHeadsetEditorRoutes(CNotifyRoutes& routes);

// Shows the library's surround setting in the surround option of a page whose editors a headset
// owns (disabled without
// an audio library).
void ShowHeadsetSurround(QWidget* page);

}  // namespace kalven
