// velk_frame and the default icon bundle.
#include "velk_frame.h"

// The bundle is offered to frames only after at least one icon is added.
static wxIconBundle default_icon_bundle;
static int default_icon_bundle_set = 0;

velk_frame::velk_frame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style, title) {
  SetName(wxString("velk frame ") + title);
  wxIconBundle* icons = velk_frame_get_default_icons();
  // Frames built before any icon is added get none, and later icons reach only frames built after
  // them.
  if (icons != nullptr) SetIcons(*icons);
}

velk_frame::~velk_frame() {}

wxIconBundle* velk_frame_get_default_icons() {
  return default_icon_bundle_set == 1 ? &default_icon_bundle : nullptr;
}

void velk_frame_add_default_icon(const wxIcon& icon) {
  // Icons accumulate; nothing removes them.
  default_icon_bundle.AddIcon(icon);
  default_icon_bundle_set = 1;
}
