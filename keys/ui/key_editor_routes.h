#pragma once
// Routes of the key assignment editor: the pages' key buttons ("key_" + N), the editor's
// buttons ("key_butt_…"), lists and edits ("keyset_…") and modifier options
// ("key_ComBox_check_" + N).
namespace kalven {

class CKestrovaUSBDevice;
class CKeySetControlUI;
class CNotifyRoutes;

void RegisterKeyEditorRoutes(CNotifyRoutes& routes);

// The page's key assignment editor, built for the page's device when the page did not build
// it; null for a page without one.
CKeySetControlUI* KeyEditorOfPage(CKestrovaUSBDevice* page);

// A button of the page clicked: in key mode (the key assignment tab is selected) the editor
// opens on it. True when the editor shows the button.
bool OpenKeyEditor(CKestrovaUSBDevice* page, int button);

}  // namespace kalven
