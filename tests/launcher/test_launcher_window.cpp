// The launcher window: the built-in picture, the frame and its main window, the
// status lines, the keys and the progress event queued from another thread.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>

#include "../gui/gui_test_helpers.h"
#include "launcher_app.h"
#include "launcher_globals.h"
#include "launcher_resources.h"
#include "launcher_window.h"
#include "updater_thread.h"
#include "velk_config_dir.h"
#include "velk_files.h"

namespace {

void register_png_handler() {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
}

// The configuration directory under a private HOME, made once per process.
const char* config_directory() {
  static std::string dir;
  if (dir.empty()) {
    char home[] = "/tmp/launcher_window_testXXXXXX";
    if (mkdtemp(home) == nullptr) return "";
    setenv("HOME", home, 1);
    if (!velk_client_set_up_config_directory("Quorvane")) return "";
    dir = velk_client_get_config_directory();
  }
  return dir.c_str();
}

class LauncherWindow : public ::testing::Test {
protected:
  void SetUp() override {
    register_png_handler();
    if (background_bitmap == nullptr) load_background_bitmap();
    ASSERT_STRNE(config_directory(), "");
    beta_test_enable = 0;
    updater_thread_started = 0;
    updater_thread_finished = 0;
    updater_lock_fd = -1;
    frame = new launcher_frame("Quorvane Launcher", wxDefaultPosition, wxSize(480, 300));
    mw = &frame->mw;
  }
  void TearDown() override {
    // An update run that the timer or a key started ends within its test: it uses the log
    // and the globals that the next test sets anew, and the log that the exit closes.
    if (updater_thread_started) {
      EXPECT_TRUE(run_events_until([] { return updater_thread_finished != 0; }))
          << "the update run did not end";
    }
    delete frame;
  }

  // Sends a key-down event with the given code to the main window; returns whether
  // the handler let the toolkit go on with it.
  bool press(int code) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.SetEventObject(mw);
    mw->GetEventHandler()->ProcessEvent(event);
    return event.GetSkipped();
  }

  std::string line(const wxStaticText& text) { return std::string(text.GetLabel().utf8_str()); }

  launcher_frame* frame;
  launcher_mw* mw;
};

}  // namespace

TEST(BackgroundPicture, DecodesWithAlphaAndDrawsDarkGreenAboveBlackRows) {
  register_png_handler();
  load_background_bitmap();
  ASSERT_NE(background_bitmap, nullptr);
  EXPECT_EQ(background_bitmap->GetWidth(), 480);
  EXPECT_EQ(background_bitmap->GetHeight(), 300);
  ASSERT_TRUE(background_bitmap->HasAlpha());

  // Drawn as the window draws it: each colour times its alpha, shifted right by 8.
  velk_bitmap target(480, 300);
  std::string log = capture_log(2, [&] { target.DrawBitmapUseAlpha(background_bitmap, 0, 0); });
  EXPECT_EQ(log, "");
  wxImage drawn = target.ConvertToImage();

  wxMemoryInputStream stream(background_png, background_png_size);
  wxImage original(stream, wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(original.IsOk());
  ASSERT_TRUE(original.HasAlpha());
  long long sum_r = 0, sum_g = 0, sum_b = 0, translucent = 0, mismatches = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 480; ++x) {
      rgba o = pixel_of(original, x, y), d = pixel_of(drawn, x, y);
      rgba expected = {(o.r * o.a) >> 8, (o.g * o.a) >> 8, (o.b * o.a) >> 8, 255};
      if (!(d == expected)) ++mismatches;
      if (o.a < 255) ++translucent;
      if (y >= 200) {
        EXPECT_EQ(d, (rgba{0, 0, 0, 255})) << x << "," << y;
      } else {
        sum_r += d.r;
        sum_g += d.g;
        sum_b += d.b;
      }
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(translucent, 0);
  const double n = 480.0 * 200.0;
  EXPECT_GT(sum_g / n, sum_r / n + 10);  // green-tinted
  EXPECT_GT(sum_g / n, sum_b / n);
  EXPECT_LT(sum_g / n, 110);  // dim
  EXPECT_GT(sum_g / n, 10);   // but not empty
}

TEST_F(LauncherWindow, FrameHoldsTheMainWindowWithBarLinesAndTimer) {
  EXPECT_EQ(frame->GetTitle(), "Quorvane Launcher");
  EXPECT_EQ(frame->GetName(), "velk frame Quorvane Launcher");
  EXPECT_TRUE(frame->HasFlag(wxCLIP_CHILDREN));
  EXPECT_TRUE(frame->HasFlag(wxWANTS_CHARS));
  EXPECT_TRUE(frame->HasFlag(wxFRAME_TOOL_WINDOW));
  EXPECT_EQ(frame->GetSize(), wxSize(480, 300));

  EXPECT_EQ(mw->GetParent(), frame);
  EXPECT_EQ(mw->GetName(), "Quorvane Launcher");
  EXPECT_EQ(mw->GetSize(), wxSize(480, 300));
  EXPECT_EQ(mw->bitmap->GetWidth(), 480);
  EXPECT_EQ(mw->bitmap->GetHeight(), 300);
  EXPECT_EQ(mw->GetBackgroundColour(), *wxBLACK);
  EXPECT_EQ(mw->options_menu_shown, 0);
  EXPECT_EQ(mw->elapsed_ms, 0);
  EXPECT_EQ(launcher_mw_constructed, 1);

  EXPECT_TRUE(mw->timer.IsRunning());
  EXPECT_EQ(mw->timer.GetInterval(), 20);
  EXPECT_FALSE(mw->timer.IsOneShot());
  EXPECT_EQ(mw->timer.GetId(), 1);
  EXPECT_EQ(mw->timer.GetOwner(), mw);

  velk_progress_bar* bar = mw->bar;
  EXPECT_EQ(bar->GetParent(), mw);
  EXPECT_EQ(bar->GetName(), "Downloader progress bar");
  EXPECT_EQ(bar->GetPosition(), wxPoint(10, 280));
  EXPECT_EQ(bar->GetSize(), wxSize(460, 10));
  EXPECT_EQ(bar->bitmap->GetWidth(), 460);
  EXPECT_TRUE(bar->IsShown());
  EXPECT_EQ(bar->rest_colour.r, 32);
  EXPECT_EQ(bar->rest_colour.b, 32);
  EXPECT_EQ(bar->fill_colour.g, 128);

  const wxStaticText* lines[] = {&mw->line1, &mw->line2, &mw->line3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i]->GetParent(), mw);
    EXPECT_EQ(lines[i]->GetPosition(), wxPoint(10, 230 + 15 * i));
    EXPECT_EQ(lines[i]->GetSize(), wxSize(460, 15));
    EXPECT_EQ(lines[i]->GetLabel(), "Quorvane Launcher");  // until the first update
    EXPECT_TRUE(lines[i]->HasFlag(wxST_NO_AUTORESIZE));
    EXPECT_EQ(lines[i]->GetName(), "staticText");
  }
}

TEST_F(LauncherWindow, StartUpCentringUsesTheClientAreaSizeOnly) {
  const std::string x_bogus = "Error in OnInit(), got bogus screen/display xsize of ";
  const std::string y_bogus = "Error in OnInit(), got bogus screen/display ysize of ";
  struct {
    int area_w, area_h, level;
    int x, y, width, height;
    std::string log;
  } cases[] = {
      {1280, 1024, 1, 400, 362, 1280, 1024, ""},
      {1366, 768, 1, 443, 234, 1366, 768, ""},
      {400, 768, 1, -40, 234, 400, 768, ""},  // narrower than the frame
      {481, 301, 1, 0, 0, 481, 301, ""},      // odd differences truncate toward zero
      {0, 0, 1, 80, 90, 640, 480,
       x_bogus + "0.  Setting to 640.\n" + y_bogus + "0.  Setting to 480.\n"},
      {0, 0, 0, 80, 90, 640, 480, ""},
      {-3, 600, 2, 80, 150, 640, 600,
       x_bogus + "-3.  Setting to 640.\n" + "OnInit(), got screen/display size of 640, 600.\n"},
      {1280, 1024, 2, 400, 362, 1280, 1024, "OnInit(), got screen/display size of 1280, 1024.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.area_w << "x" << c.area_h << " level " << c.level);
    std::string log = capture_log(c.level, [&] { centre_launcher_frame(frame, c.area_w, c.area_h); });
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(frame->GetPosition(), wxPoint(c.x, c.y));
    EXPECT_EQ(frame->GetSize(), wxSize(480, 300));
    EXPECT_EQ(display_width, c.width);
    EXPECT_EQ(display_height, c.height);
  }
}

TEST_F(LauncherWindow, DrawMultipliesThePictureByItsAlpha) {
  velk_bitmap* saved = background_bitmap;
  wxImage img = rgba_image(2, 1, 255, 0, 0, 255);
  img.SetRGB(1, 0, 200, 200, 200);
  img.SetAlpha(1, 0, 0);
  velk_bitmap picture(img);
  background_bitmap = &picture;
  velk_bitmap target(rgba_image(3, 1, 50, 60, 70, 255));
  mw->draw(&target);
  background_bitmap = saved;
  wxImage out = target.ConvertToImage();
  EXPECT_EQ(pixel_of(out, 0, 0), (rgba{254, 0, 0, 255}));
  EXPECT_EQ(pixel_of(out, 1, 0), (rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel_of(out, 2, 0), (rgba{50, 60, 70, 255}));
}

TEST_F(LauncherWindow, StatusLinesFollowModeOptionsAndProgress) {
  const std::string config = std::string("Config Dir: ") + config_directory();
  struct {
    int beta, options, started;
    double percent;
    const char* line2;
    const char* line3;
  } cases[] = {
      {0, 0, 0, 0.0, "(press 'escape' for options)", ""},
      {0, 0, 1, 0.0, "(press 'escape' for options)", "Checking for updates..."},
      {0, 0, 1, 42.25, "(press 'escape' for options)", "Downloading - 42.2%"},
      {0, 0, 0, 100.0, "(press 'escape' for options)", "Downloading - 100.0%"},
      {1, 0, 1, 0.0, "(beta test mode - press 'escape' for options)", "Checking for updates..."},
      {1, 0, 0, 0.05, "(beta test mode - press 'escape' for options)", "Downloading - 0.1%"},
      {0, 1, 1, 50.0, "Launcher Version: 1.097-gtk-rc4",
       "Press 'escape' to continue, 'b' to enter BETA TEST mode."},
      {1, 1, 0, 0.0, "Launcher Version: 1.097-gtk-rc4 - beta test mode enabled",
       "Press 'escape' to continue, 'b' to leave BETA TEST mode."},
      // A huge percentage is cut to the line's buffer, never written past it.
      {0, 0, 1, 1e300, "(press 'escape' for options)", nullptr},
  };
  for (const auto& c : cases) {
    beta_test_enable = c.beta;
    mw->options_menu_shown = c.options;
    updater_thread_started = c.started;
    mw->bar->set_value(c.percent);
    mw->update_status_text();
    SCOPED_TRACE(testing::Message() << c.beta << c.options << c.started << " " << c.percent);
    EXPECT_EQ(line(mw->line1), c.beta ? config : "");
    EXPECT_EQ(line(mw->line2), c.line2);
    if (c.line3 != nullptr) {
      EXPECT_EQ(line(mw->line3), c.line3);
    } else {
      EXPECT_EQ(line(mw->line3).size(), 255u);
      EXPECT_EQ(line(mw->line3).rfind("Downloading - 1000000", 0), 0u);
    }
    EXPECT_EQ(mw->line1.GetForegroundColour(), *wxWHITE);
    EXPECT_EQ(mw->line3.GetForegroundColour(), *wxWHITE);
  }
  // The flag was set for the texts alone: no update run was started for the end of the
  // test to wait for.
  updater_thread_started = 0;
}

TEST_F(LauncherWindow, EscapeAndBKeysSwitchTheTexts) {
  // Escape shows the options text and shows it no more on the second press.
  EXPECT_TRUE(press(WXK_ESCAPE));
  EXPECT_EQ(mw->options_menu_shown, 1);
  EXPECT_EQ(line(mw->line1), "");
  EXPECT_EQ(line(mw->line2), "Launcher Version: 1.097-gtk-rc4");
  EXPECT_EQ(line(mw->line3), "Press 'escape' to continue, 'b' to enter BETA TEST mode.");

  // 'B' with the options text shown switches all three lines to the beta wording.
  EXPECT_TRUE(press('B'));
  EXPECT_NE(beta_test_enable, 0);
  EXPECT_EQ(line(mw->line1), std::string("Config Dir: ") + config_directory());
  EXPECT_EQ(line(mw->line2), "Launcher Version: 1.097-gtk-rc4 - beta test mode enabled");
  EXPECT_EQ(line(mw->line3), "Press 'escape' to continue, 'b' to leave BETA TEST mode.");

  EXPECT_TRUE(press(WXK_ESCAPE));
  EXPECT_EQ(mw->options_menu_shown, 0);
  EXPECT_EQ(line(mw->line2), "(beta test mode - press 'escape' for options)");
  EXPECT_EQ(line(mw->line3), "");

  // 'B' works the same with the options text hidden.
  EXPECT_TRUE(press('B'));
  EXPECT_EQ(beta_test_enable, 0);
  EXPECT_EQ(line(mw->line1), "");
  EXPECT_EQ(line(mw->line2), "(press 'escape' for options)");

  // Other keys change nothing and are passed on.
  EXPECT_TRUE(press('X'));
  EXPECT_TRUE(press(WXK_RETURN));
  EXPECT_EQ(mw->options_menu_shown, 0);
  EXPECT_EQ(beta_test_enable, 0);

  // toggle_options is the Escape branch.
  mw->toggle_options();
  EXPECT_EQ(mw->options_menu_shown, 1);
  EXPECT_EQ(line(mw->line2), "Launcher Version: 1.097-gtk-rc4");
}

TEST_F(LauncherWindow, BAfterAFinishedRunTakesTheLockAgainWhenItIsFree) {
  std::string dir = std::string(config_directory()) + "/executables";
  mkdir(dir.c_str(), 0700);
  updater_lock_path.clear();
  updater_lock_path.append((dir + "/lock.tmp").c_str());
  const char* late_start = "OnTimer(), late start of updater thread.\n";

  // A run still going: only the flag changes.
  updater_thread_finished = 0;
  EXPECT_EQ(capture_log(2, [&] { press('B'); }), "");
  EXPECT_EQ(updater_lock_fd, -1);
  EXPECT_NE(beta_test_enable, 0);

  // The run has ended but another process holds the lock: the timer's rule applies.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    char c = velk_lock_file(updater_lock_path.text) >= 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  updater_lock_fd = 5;  // the old descriptor of the finished run
  updater_thread_finished = 1;
  EXPECT_EQ(capture_log(2, [&] { press('B'); }), "");
  EXPECT_EQ(updater_lock_fd, -1);
  EXPECT_EQ(beta_test_enable, 0);
  // The holder still waits, and ends by the kill alone.
  int status = 0;
  pid_t ended = waitpid(holder, &status, WNOHANG);
  EXPECT_EQ(ended, 0) << "the lock holder had ended before it was stopped, status " << status;
  if (ended == 0) {
    kill(holder, SIGKILL);
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  }
  close(ready[0]);
  close(ready[1]);

  // The lock is free: it is taken and a new run starts. The run ends inside the capture:
  // the log level and file change back only once no other thread uses them.
  std::string text = capture_log(2, [&] {
    press('B');
    EXPECT_GE(updater_lock_fd, 0);
    EXPECT_NE(beta_test_enable, 0);
    EXPECT_TRUE(run_events_until([] { return updater_thread_finished != 0; }));
  });
  EXPECT_EQ(text.substr(0, std::string(late_start).size()), late_start) << text;
  velk_unlock_file(updater_lock_fd);
  updater_lock_fd = -1;
}

TEST_F(LauncherWindow, ABootStepThatStartsNothingSaysSoUntilBStartsANewRun) {
  // An installed, up-to-date image that no kernel can execute, as the only candidate.
  std::string dir = std::string(config_directory()) + "/executables";
  mkdir(dir.c_str(), 0700);
  std::string image = dir + "/client_0.1";
  FILE* f = fopen(image.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("not a program\n", f);
  fclose(f);
  f = fopen((dir + "/update_manifest.lst").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fprintf(f, "# manifest\n\n0123456789abcdef0123456789abcdef01234567 %10d client_0.1\n", 14);
  fclose(f);
  velk_fixed_string* paths[] = {&updater_lock_path, &update_manifest_path, &executables_path,
                                &crash_detect_path};
  std::string values[] = {dir + "/lock.tmp", dir + "/update_manifest.lst", dir,
                          std::string(config_directory()) + "/bootname.txt"};
  std::string saved[4];
  for (int i = 0; i < 4; ++i) {
    saved[i] = paths[i]->text;
    paths[i]->clear();
    paths[i]->append(values[i].c_str());
  }
  const std::string checking = "Checking for updates...";
  const std::string sorry = "Sorry, no valid executables found - cannot start game.";

  // The update run has ended with nothing to fetch; past the first second the next tick
  // runs the boot step.
  frame->Show();
  updater_thread_started = 1;
  updater_thread_finished = 1;
  updater_lock_fd = 5;  // the released descriptor of that run
  boot_step_done = 0;
  mw->update_status_text();
  EXPECT_EQ(line(mw->line3), checking);
  std::string log = capture_log(1, [&] {
    mw->elapsed_ms = 1000;
    EXPECT_TRUE(run_events_until([] { return boot_step_done != 0; }));
  });
  EXPECT_NE(log.find(sorry + "\n"), std::string::npos) << log;
  EXPECT_EQ(line(mw->line3), sorry);

  // Escape shows the options text and hides it again; the status line still says so.
  press(WXK_ESCAPE);
  EXPECT_EQ(line(mw->line3), "Press 'escape' to continue, 'b' to enter BETA TEST mode.");
  press(WXK_ESCAPE);
  EXPECT_EQ(line(mw->line3), sorry);

  // 'B' starts a new run: its status lines take over until its boot step has found
  // nothing again.
  capture_log(1, [&] {
    press('B');
    EXPECT_GE(updater_lock_fd, 0);
    EXPECT_EQ(line(mw->line3), checking);
    EXPECT_TRUE(run_events_until([] { return updater_thread_finished != 0 && boot_step_done != 0; }));
  });
  EXPECT_EQ(line(mw->line3), sorry);

  beta_test_enable = 0;
  updater_lock_fd = -1;
  for (int i = 0; i < 4; ++i) {
    paths[i]->clear();
    paths[i]->append(saved[i].c_str());
  }
}

TEST_F(LauncherWindow, ProgressEventFromAnotherThreadUpdatesBarAndLines) {
  frame->Show();
  updater_thread_started = 1;
  mw->update_status_text();
  ASSERT_TRUE(run_events_until([&] { return mw->bar->shown_value == 0.0; }));
  EXPECT_EQ(line(mw->line3), "Checking for updates...");

  // The updater thread hands the value over; the window changes only on the GUI thread.
  auto post = [&](std::initializer_list<double> percents) {
    std::thread worker([&] {
      for (double percent : percents) mw->post_download_progress(percent);
    });
    worker.join();
  };
  post({0.0});  // no progress yet: the checking text stays
  run_events_for(100);
  EXPECT_EQ(line(mw->line3), "Checking for updates...");

  post({100.0});
  EXPECT_EQ(line(mw->line3), "Checking for updates...");  // nothing before the GUI thread runs
  EXPECT_EQ(mw->bar->shown_value, 0.0);
  ASSERT_TRUE(run_events_until([&] { return line(mw->line3) == "Downloading - 100.0%"; }));
  EXPECT_TRUE(run_events_until([&] { return mw->bar->shown_value == 100.0; }));

  // Values handed over faster than the GUI thread takes them: it shows the newest.
  post({10.0, 20.0, 30.0, 42.5});
  ASSERT_TRUE(run_events_until([&] { return line(mw->line3) == "Downloading - 42.5%"; }));
  EXPECT_TRUE(run_events_until([&] { return mw->bar->shown_value == 42.5; }));
  run_events_for(100);
  EXPECT_EQ(line(mw->line3), "Downloading - 42.5%");

  // A value handed over after the GUI thread took the last one still arrives.
  post({50.0});
  ASSERT_TRUE(run_events_until([&] { return line(mw->line3) == "Downloading - 50.0%"; }));

  // A value that shows exactly as the last one (text "50.0", 230 filled columns) queues no
  // event; the next ones that show otherwise do, and the newest is shown.
  run_events_for(50);
  ASSERT_FALSE(wxTheApp->HasPendingEvents());
  post({50.01});
  EXPECT_EQ(mw->bar->get_value(), 50.01);
  EXPECT_FALSE(wxTheApp->HasPendingEvents());
  post({50.2, 50.3, 51.0});
  EXPECT_TRUE(wxTheApp->HasPendingEvents());
  ASSERT_TRUE(run_events_until([&] { return line(mw->line3) == "Downloading - 51.0%"; }));
  EXPECT_TRUE(run_events_until([&] { return mw->bar->shown_value == 51.0; }));
}

TEST_F(LauncherWindow, ClosingTheFrameDestroysItsMainWindow) {
  frame->Show();
  run_events_for(50);
  launcher_frame* old = frame;
  frame->Destroy();
  frame = nullptr;
  // The toolkit deletes the frame, and with it its main window; no tick may follow.
  EXPECT_TRUE(run_events_until([&] { return !wxPendingDelete.Member(old); }));
  EXPECT_EQ(wxTopLevelWindows.Find(old), nullptr);
  run_events_for(100);
  frame = new launcher_frame("Quorvane Launcher", wxDefaultPosition, wxSize(480, 300));
}

// The window closed while a run goes on: a thread keeps handing values over, as the run's
// progress callback does, while the GUI thread handles the events they queue, closes the
// frame and has the toolkit delete it; nothing joins the two threads meanwhile. A value
// goes only to a window that is still attached, under the lock that attaching and
// detaching take, so the thread never reaches the window once it is being deleted (and
// ThreadSanitizer reports any access of the two threads that the lock does not order).
TEST_F(LauncherWindow, ProgressHandedOverWhileTheFrameIsClosedAndDeleted) {
  mw->timer.Stop();  // the hand-over alone: no lock retry, no boot
  std::atomic<long> handed_over(0);
  std::atomic<int> stop(0);
  std::thread updater([&, window = mw] {
    // Each value shows differently from the one before it, so each may queue an event.
    for (long i = 0; !stop; ++i) {
      post_progress_to_window(window, static_cast<double>(i % 1000) / 10.0);
      ++handed_over;
    }
  });
  auto more_handed_over = [&](long count) {
    const long from = handed_over;
    return run_events_until([&] { return handed_over >= from + count; });
  };

  frame->Show();
  EXPECT_TRUE(more_handed_over(200));
  launcher_frame* closing = frame;
  frame = nullptr;
  mw = nullptr;
  EXPECT_TRUE(closing->Close(true));
  EXPECT_TRUE(run_events_until([&] { return !wxPendingDelete.Member(closing); }));
  EXPECT_EQ(wxTopLevelWindows.Find(closing), nullptr);
  EXPECT_TRUE(more_handed_over(200)) << "the thread goes on after the window is gone";

  stop = 1;
  updater.join();
  frame = new launcher_frame("Quorvane Launcher", wxDefaultPosition, wxSize(480, 300));
}
