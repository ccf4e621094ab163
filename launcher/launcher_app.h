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

#endif
