// Program entry: the toolkit creates launcher_app (checking its build options against
// ours) and runs the start-up sequence and the event loop.
#include <wx/init.h>

#include "launcher_app.h"

wxIMPLEMENT_APP_NO_MAIN(launcher_app);

int main(int argc, char** argv) { return wxEntry(argc, argv); }
