// Window centring and toolkit-string conversion.
#include <wx/display.h>
#include <wx/window.h>

#include "velk_utf8.h"
#include "velk_wx_utils.h"

void wx_center_window_over(wxWindow* reference, wxWindow* window) {
  wxSize reference_size = reference->GetSize();
  wxPoint reference_position = reference->GetPosition();
  wxSize size = window->GetSize();
  // Integer division truncates toward zero: a larger window goes up and to the left.
  int x = reference_position.x + (reference_size.GetWidth() - size.GetWidth()) / 2;
  int y = reference_position.y + (reference_size.GetHeight() - size.GetHeight()) / 2;
  window->Move(x, y, wxSIZE_USE_EXISTING);
  if (window->IsShown()) window->Show(false);
  window->Show(true);
}

void wx_get_display_client_size(const wxWindow* window, int* width, int* height) {
  *width = 0;
  *height = 0;
  // GetFromWindow finds no display for a window that is not realised yet; the first
  // display serves then. A display object is only asked for its area when it is valid.
  unsigned count = wxDisplay::GetCount();
  if (count == 0) return;
  int index = window != nullptr ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
  if (index < 0 || static_cast<unsigned>(index) >= count) index = 0;
  wxDisplay display(static_cast<unsigned>(index));
  if (!display.IsOk()) return;
  wxRect area = display.GetClientArea();
  *width = area.GetWidth();
  *height = area.GetHeight();
}

void wx_center_window_in_area(wxWindow* window, int area_width, int area_height) {
  if (area_width < 1) {
    if (velk_log_level > 0)
      velk_debug_printf("Error in wx_center_window(), got bogus screen/display xsize of %d.  Setting to 640.\n",
                        area_width);
    area_width = 640;
  }
  if (area_height < 1) {
    if (velk_log_level > 0)
      velk_debug_printf("Error in wx_center_window(), got bogus screen/display ysize of %d.  Setting to 480.\n",
                        area_height);
    area_height = 480;
  }
  if (velk_log_level > 1)
    velk_debug_printf("wx_center_window(), got screen/display size of %d, %d.\n", area_width, area_height);
  wxSize size = window->GetSize();
  window->Move((area_width - size.GetWidth()) / 2, (area_height - size.GetHeight()) / 2, wxSIZE_USE_EXISTING);
}

void wx_center_window(wxWindow* window) {
  int width, height;
  wx_get_display_client_size(window, &width, &height);
  wx_center_window_in_area(window, width, height);
}

namespace {
// The toolkit's UTF-8 form of a string, released with this object; a string that the
// toolkit cannot convert gives an empty text.
class utf8_form {
public:
  explicit utf8_form(const wxString& text) : buffer(text.utf8_str()) {}
  const char* text() const { return buffer.data() != nullptr ? buffer.data() : ""; }

private:
  wxScopedCharBuffer buffer;
};
}  // namespace

void wx_string_to_ascii(const wxString& text, velk_fixed_string* out) {
  utf8_to_ascii_append(utf8_form(text).text(), out);
}

int wx_string_to_ascii_buffer(const wxString& text, char* buffer, int size) {
  return utf8_to_ascii_buffer(utf8_form(text).text(), buffer, size);
}
