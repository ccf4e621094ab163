// Window centring over a reference and on the display, and toolkit strings turned
// into ASCII.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/display.h>
#include <wx/frame.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "velk.h"
#include "velk_log.h"
#include "velk_wx_utils.h"

namespace {

// The debug log of this program, moved to a file that the tests read.
class log_file {
public:
  // Creates a unique empty file with mkstemp, keeps only its name and points the debug log at it;
  // an already open log is closed first so that later messages go to this file.
  log_file() {
    char name[] = "/tmp/velk_wx_utils_log_XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    if (velk_client_debug_logfile_is_open()) velk_client_debug_logfile_close();
    velk_client_set_debug_logfile_name(path.c_str());
  }
  ~log_file() { unlink(path.c_str()); }
  // Returns only the text written since the previous call, by reading the whole file and skipping
  // the first seen bytes; callers take once to drop output they do not check.
  std::string take() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    std::string added = all.substr(seen);
    seen = all.size();
    return added;
  }

private:
  std::string path;
  size_t seen = 0;
};

// Made on first use and shared by every test, so the log is moved to the file once per process.
log_file& log() {
  static log_file instance;
  return instance;
}

wxFrame* new_frame(int x, int y, int w, int h) {
  return new wxFrame(nullptr, wxID_ANY, "centring test", wxPoint(x, y), wxSize(w, h));
}

TEST(wx_center_window, on_an_area_of_a_given_size) {
  // Each case centres a w by h frame on the area: x is (area_w - w) / 2, so 1920 and 480 give 720,
  // 400 gives -40 and 1281 truncates to 400. A size of zero or less is replaced by 640 or 480 and
  // logged, so 0 by 0 gives 80, 90.
  struct area_case {
    int area_w, area_h, w, h, x, y;
    std::string messages;
  } cases[] = {
      {1920, 1080, 480, 300, 720, 390, ""},
      {1280, 1024, 480, 300, 400, 362, ""},
      {1366, 768, 480, 300, 443, 234, ""},
      {400, 768, 480, 300, -40, 234, ""},
      {0, 0, 480, 300, 80, 90,
       "Error in wx_center_window(), got bogus screen/display xsize of 0.  Setting to 640.\n"
       "Error in wx_center_window(), got bogus screen/display ysize of 0.  Setting to 480.\n"},
      {1280, -5, 480, 300, 400, 90,
       "Error in wx_center_window(), got bogus screen/display ysize of -5.  Setting to 480.\n"},
      {1281, 1025, 480, 300, 400, 362, ""},
  };
  // Drops earlier log text so each case sees only its own messages.
  log().take();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.area_w << "x" << c.area_h);
    wxFrame* frame = new_frame(5, 5, c.w, c.h);
    wx_center_window_in_area(frame, c.area_w, c.area_h);
    EXPECT_EQ(wxPoint(c.x, c.y), frame->GetPosition());
    EXPECT_EQ(wxSize(c.w, c.h), frame->GetSize());
    EXPECT_FALSE(frame->IsShown());
    EXPECT_EQ(c.messages, log().take());
    frame->Destroy();
  }
  // Above level 1 the size used is printed too, after the replacements.
  velk_log_level = 2;
  wxFrame* frame = new_frame(5, 5, 100, 100);
  wx_center_window_in_area(frame, 0, 600);
  velk_log_level = 1;
  EXPECT_EQ(
      "Error in wx_center_window(), got bogus screen/display xsize of 0.  Setting to 640.\n"
      "wx_center_window(), got screen/display size of 640, 600.\n",
      log().take());
  frame->Destroy();
}

// On the test display (1280 x 1024, no window manager) the client area is the screen,
// found without any toolkit assertion also for a window that was never shown.
TEST(wx_center_window, on_the_real_display) {
  wxFrame* hidden = new_frame(0, 0, 480, 300);
  int w = -1, h = -1;
  // Asked for a frame never shown, and below for no window at all, the size is still the whole
  // test display.
  wx_get_display_client_size(hidden, &w, &h);
  EXPECT_EQ(1280, w);
  EXPECT_EQ(1024, h);
  wx_center_window(hidden);
  // (1280 - 480) / 2 = 400 and (1024 - 300) / 2 = 362.
  EXPECT_EQ(wxPoint(400, 362), hidden->GetPosition());
  EXPECT_FALSE(hidden->IsShown());
  wx_get_display_client_size(nullptr, &w, &h);
  EXPECT_EQ(1280, w);
  hidden->Destroy();
}

TEST(wx_center_window_over, positions_and_shows) {
  // The window is centred on the reference frame: x = 50 + (100 - 300) / 2 = -50; for a width of
  // 101, (100 - 101) / 2 truncates to 0, so x stays 200, and a height of 98 gives 100 + 1 = 101.
  struct over_case {
    wxRect reference;
    wxSize size;
    wxPoint expected;
  } cases[] = {
      {wxRect(50, 50, 100, 100), wxSize(300, 200), wxPoint(-50, 0)},
      {wxRect(200, 100, 100, 100), wxSize(101, 100), wxPoint(200, 100)},
      {wxRect(200, 100, 100, 100), wxSize(99, 98), wxPoint(200, 101)},
      {wxRect(10, 20, 640, 480), wxSize(480, 300), wxPoint(90, 110)},
  };
  for (const auto& c : cases) {
    wxFrame* reference = new_frame(c.reference.x, c.reference.y, c.reference.width, c.reference.height);
    wxFrame* window = new_frame(0, 0, c.size.x, c.size.y);
    ASSERT_FALSE(window->IsShown());
    wx_center_window_over(reference, window);
    EXPECT_EQ(c.expected, window->GetPosition());
    EXPECT_EQ(c.size, window->GetSize());
    EXPECT_TRUE(window->IsShown());  // a hidden window ends shown
    // A second call on a window already shown keeps it shown.
    wx_center_window_over(reference, window);
    EXPECT_TRUE(window->IsShown());
    window->Destroy();
    reference->Destroy();
  }
}

TEST(wx_string_to_ascii, appends_the_transliteration) {
  velk_fixed_string out;
  out.append("x=");
  // The transliteration is appended after the text already in out, not written over it.
  wx_string_to_ascii(wxString::FromUTF8("\xc3\x84rger \xc2\xa9 -\xc3\xbc"), &out);
  EXPECT_STREQ("x=Aerger (C) -ue", out.text);
  wx_string_to_ascii(wxString("!"), &out);
  EXPECT_STREQ("x=Aerger (C) -ue!", out.text);
  // An unpaired surrogate: the toolkit either refuses it (nothing is appended) or
  // encodes it, and the transliteration makes it a '.'.
  wxString broken;
  broken += wxUniChar(0xD800);
  velk_fixed_string one;
  wx_string_to_ascii(broken, &one);
  EXPECT_TRUE(std::string(one.text) == "" || std::string(one.text) == ".") << one.text;
}

TEST(wx_string_to_ascii, buffer_form) {
  char buffer[8];
  memset(buffer, 'Z', sizeof(buffer));
  // A buffer of one byte holds only the terminator: nothing is copied and the byte after it is
  // left alone.
  EXPECT_EQ(0, wx_string_to_ascii_buffer(wxString("abc"), buffer, 1));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ('Z', buffer[1]);
  // A transliteration longer than the buffer is cut to size - 1 characters, and the count copied
  // is returned.
  EXPECT_EQ(2, wx_string_to_ascii_buffer(wxString::FromUTF8("\xc2\xbd"), buffer, 3));
  EXPECT_STREQ("1/", buffer);
  // No buffer, like a size of 0, copies nothing and returns 0.
  EXPECT_EQ(0, wx_string_to_ascii_buffer(wxString("abc"), nullptr, 8));
  EXPECT_EQ(0, wx_string_to_ascii_buffer(wxString("abc"), buffer, 0));
  // Ten characters into eight bytes: seven fit before the terminator.
  EXPECT_EQ(7, wx_string_to_ascii_buffer(wxString("abcdefghij"), buffer, 8));
  EXPECT_STREQ("abcdefg", buffer);
}

}  // namespace
