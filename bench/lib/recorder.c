// A screen recorder's load, as proctoring tools put it on an exam machine: a
// grab of the whole root window every 10 ms until the process is ended.
// Usage: recorder
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>
int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window root = DefaultRootWindow(d);
  int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  for (;;) {
    XImage* img = XGetImage(d, root, 0, 0, width, height, AllPlanes, ZPixmap);
    if (img) XDestroyImage(img);
    usleep(10000);
  }
}
