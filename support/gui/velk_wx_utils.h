// Toolkit utilities: placing a window over another one or in the middle of its display,
// and turning toolkit strings into printable ASCII for the library's own text handling.
#ifndef VELK_WX_UTILS_H
#define VELK_WX_UTILS_H

#include <wx/string.h>

#include "velk.h"

class wxWindow;

// Centres window over reference, then shows it (also when it was hidden).
void wx_center_window_over(wxWindow* reference, wxWindow* window);
// Centres window on the client area of the display that holds it; the area's origin is
// not added. An area without width or height is reported and taken as 640 x 480.
void wx_center_window(wxWindow* window);
// The second half of wx_center_window: centres window on an area of the given size.
void wx_center_window_in_area(wxWindow* window, int area_width, int area_height);
// Size of the client area of the display that holds window, looked up without any
// toolkit assertion: a window not yet on a display counts as being on the first one.
// Stores 0 x 0 when there is no usable display.
void wx_get_display_client_size(const wxWindow* window, int* width, int* height);

// Appends the ASCII form of text to out.
void wx_string_to_ascii(const wxString& text, velk_fixed_string* out);
// Writes the ASCII form of text into buffer (at most size bytes with the NUL); returns the
// number of characters written, 0 for a NULL buffer or a size below 1.
int wx_string_to_ascii_buffer(const wxString& text, char* buffer, int size);

#endif
