// The launcher's application object: the start-up sequence and the exit banner.
#ifndef LAUNCHER_APP_H
#define LAUNCHER_APP_H

#include <wx/app.h>

class launcher_app : public wxApp {
public:
  launcher_app();
  bool OnInit() override;
  int OnExit() override;
};

wxDECLARE_APP(launcher_app);

class wxFrame;
// Start-up centring on a display client area of the given size: the size is kept in
// display_width and display_height (a width or height of 0 or less is reported and taken
// as 640 or 480) and the 480 x 300 frame is moved to its middle; the area's origin is not
// added.
void centre_launcher_frame(wxFrame* frame, int area_width, int area_height);

#endif
