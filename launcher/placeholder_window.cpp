// Placeholder: a plain black frame of the launcher's size; 'Q' quits with code 0.
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>

#include "placeholder_steps.h"

void placeholder_load_background_bitmap() {}

namespace {
class placeholder_panel : public wxPanel {
public:
  // wxWANTS_CHARS lets keys such as Escape reach on_key instead of being taken for navigation.
  explicit placeholder_panel(wxWindow* parent)
      : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(480, 300), wxWANTS_CHARS) {
    SetBackgroundColour(*wxBLACK);
    Bind(wxEVT_KEY_DOWN, &placeholder_panel::on_key, this);
  }

private:
  void on_key(wxKeyEvent& event) {
    int code = event.GetKeyCode();
    // Both cases quit at once with code 0, without stopping anything first.
    if (code == 'Q' || code == 'q') exit(0);
    // Lets every other key go on to the usual handling.
    event.Skip();
  }
};
}  // namespace

// The frame is returned hidden, with the panel focused so it gets the keys; nothing here shows it.
wxFrame* placeholder_create_launcher_frame() {
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "Quorvane Launcher", wxDefaultPosition,
                               wxSize(480, 300));
  (new placeholder_panel(frame))->SetFocus();
  return frame;
}
