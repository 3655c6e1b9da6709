// Polls the root window's pixel at (x, y) until it has the colour RRGGBB, then
// prints the wall-clock time and exits 0; gives up after 60 s (status 2).
// Usage: pixel X Y RRGGBB
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (!d || argc < 4) return 1;
  int x = atoi(argv[1]), y = atoi(argv[2]);
  unsigned long want = strtoul(argv[3], NULL, 16);
  Window root = DefaultRootWindow(d);
  for (int i = 0; i < 30000; i++) {
    XImage* img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = img ? XGetPixel(img, 0, 0) & 0xffffff : 0;
    if (img) XDestroyImage(img);
    if (pixel == want) {
      struct timespec t;
      clock_gettime(CLOCK_REALTIME, &t);
      printf("%.4f\n", t.tv_sec + t.tv_nsec / 1e9);
      return 0;
    }
    usleep(2000);
  }
  return 2;
}
