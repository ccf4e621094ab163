// Data built into the launcher.
#ifndef LAUNCHER_RESOURCES_H
#define LAUNCHER_RESOURCES_H

// The background picture: a 480 x 300 RGBA PNG file (see make_background.py).
extern const unsigned char background_png[];
extern const unsigned int background_png_size;

#endif
