// Helpers for the toolkit tests: capturing the debug log, reading pixels back through
// the toolkit's image, running the event loop and taking a screenshot of the display.
#ifndef GUI_TEST_HELPERS_H
#define GUI_TEST_HELPERS_H

#include <unistd.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "velk.h"
#include "velk_bitmap.h"
#include "velk_log.h"

// Runs f with the debug log written to a private file at the given log level and
// returns what was written.
inline std::string capture_log(int level, const std::function<void()>& f) {
  char path[] = "/tmp/velk_gui_test_logXXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  if (velk_client_debug_logfile_is_open()) velk_client_debug_logfile_close();
  velk_client_set_debug_logfile_name(path);
  int saved = velk_log_level;
  velk_log_level = level;
  f();
  velk_log_level = saved;
  if (velk_client_debug_logfile_is_open()) velk_client_debug_logfile_close();
  velk_client_set_debug_logfile_name("/dev/null");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

struct rgba {
  int r, g, b, a;
  bool operator==(const rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& out, const rgba& p) {
  return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// A pixel of an image; alpha 255 when the image has none.
inline rgba pixel_of(const wxImage& image, int x, int y) {
  return rgba{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y),
              image.HasAlpha() ? image.GetAlpha(x, y) : 255};
}

typedef std::set<std::pair<int, int>> pixel_set;

// Pixels of img whose colour equals c.
inline pixel_set pixels_with(const wxImage& img, const velk_colour& c) {
  pixel_set out;
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x)
      if (img.GetRed(x, y) == c.r && img.GetGreen(x, y) == c.g && img.GetBlue(x, y) == c.b)
        out.insert({x, y});
  return out;
}

// An RGBA image of w x h in one colour and alpha.
inline wxImage rgba_image(int w, int h, int r, int g, int b, int a) {
  wxImage img(w, h);
  img.InitAlpha();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      img.SetRGB(x, y, r, g, b);
      img.SetAlpha(x, y, a);
    }
  return img;
}

// A bitmap cleared to black.
inline velk_bitmap black_bitmap(int w, int h) {
  velk_bitmap b(w, h);
  const velk_colour black = {0, 0, 0};
  b.Clear(&black);
  return b;
}

// Lets the toolkit handle what is pending until done() holds or the time runs out (by
// default a minute, a guard against a hang only).
inline bool run_events_until(const std::function<bool()>& done, int timeout_ms = 60000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();  // also deletes windows whose Destroy was called
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline void run_events_for(int ms) {
  run_events_until([] { return false; }, ms);
}

// The whole X display as seen by an outside program (ImageMagick's import).
inline wxImage screenshot() {
  char path[] = "/tmp/velk_gui_shotXXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  std::string command = std::string("import -window root png:") + path + " 2>/dev/null";
  wxImage image;
  if (system(command.c_str()) == 0) {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxInitAllImageHandlers();
    image.LoadFile(path, wxBITMAP_TYPE_PNG);
  }
  unlink(path);
  return image;
}

#endif
