// velk_frame: window name from the title, and the default icons.
#include <gtest/gtest.h>
#include <wx/icon.h>
#include <wx/image.h>

#include "gui_test_helpers.h"
#include "velk_frame.h"

// The default icon set is shared by the whole process and starts as null, so this test holds only
// when nothing earlier in the process has added a default icon.
TEST(Frame, NamedAfterItsTitleAndTakesIconsAddedBeforeIt) {
  velk_frame* before = new velk_frame(nullptr, wxID_ANY, "Quorvane Launcher", wxDefaultPosition,
                                      wxSize(480, 300), wxDEFAULT_FRAME_STYLE);
  EXPECT_EQ(before->GetTitle(), "Quorvane Launcher");
  EXPECT_EQ(before->GetName(), "velk frame Quorvane Launcher");
  EXPECT_EQ(velk_frame_get_default_icons(), nullptr);
  EXPECT_TRUE(before->GetIcons().IsEmpty());

  wxImage image(16, 16);
  image.SetRGB(wxRect(0, 0, 16, 16), 0, 200, 0);
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(image));
  // Only frames constructed after this call take the default icons; the frame built above keeps
  // its empty set.
  velk_frame_add_default_icon(icon);
  ASSERT_NE(velk_frame_get_default_icons(), nullptr);
  EXPECT_EQ(velk_frame_get_default_icons()->GetIconCount(), 1u);

  velk_frame* after = new velk_frame(nullptr, wxID_ANY, "second", wxDefaultPosition,
                                     wxSize(100, 100), wxDEFAULT_FRAME_STYLE);
  EXPECT_EQ(after->GetIcons().GetIconCount(), 1u);
  EXPECT_EQ(after->GetName(), "velk frame second");
  EXPECT_TRUE(before->GetIcons().IsEmpty());  // icons added later do not reach it
  // Both frames are top-level windows without a parent, so the test deletes them itself.
  delete after;
  delete before;
}
