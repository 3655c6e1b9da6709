// Watches the whole screen until each of the colours RRGGBB... has shown
// somewhere on it once: one grab of the root window every 5 ms, looked at
// every 4th pixel of every 4th line. Prints, a line per colour in the order
// given, the wall-clock time it was first seen ("-" if never) and exits 0 when
// all were seen, 2 after 60 s. The benchmarks give each window a page of its
// own colour, so this tells when every window showed its page, wherever the
// window manager put it.
// Usage: pixels RRGGBB [RRGGBB...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}
int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (!d || argc < 2) return 1;
  int n = argc - 1, left = n;
  unsigned long* want = calloc(n, sizeof(unsigned long));
  double* seen = calloc(n, sizeof(double));
  for (int i = 0; i < n; i++) want[i] = strtoul(argv[1 + i], NULL, 16);
  Window root = DefaultRootWindow(d);
  int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  double give_up = Now() + 60;
  while (left > 0 && Now() < give_up) {
    XImage* img = XGetImage(d, root, 0, 0, width, height, AllPlanes, ZPixmap);
    double now = Now();
    for (int y = 0; img && y < height && left > 0; y += 4) {
      for (int x = 0; x < width; x += 4) {
        unsigned long pixel = XGetPixel(img, x, y) & 0xffffff;
        for (int i = 0; i < n; i++) {
          if (seen[i] == 0 && pixel == want[i]) {
            seen[i] = now;
            left--;
          }
        }
      }
    }
    if (img) XDestroyImage(img);
    usleep(5000);
  }
  for (int i = 0; i < n; i++) seen[i] > 0 ? printf("%.4f\n", seen[i]) : printf("-\n");
  return left == 0 ? 0 : 2;
}
