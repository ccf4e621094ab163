// The library's top-level window: named after its title, with the default icons.
#ifndef VELK_FRAME_H
#define VELK_FRAME_H

#include <wx/frame.h>
#include <wx/iconbndl.h>

class velk_frame : public wxFrame {
public:
  velk_frame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
             const wxSize& size, long style);
  ~velk_frame() override;
};

// The default icon bundle, or NULL while no icon was ever added.
wxIconBundle* velk_frame_get_default_icons();
// Adds an icon to the bundle that every frame constructed afterwards takes.
void velk_frame_add_default_icon(const wxIcon& icon);

#endif
