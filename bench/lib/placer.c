// Puts the windows titled "window 0", "window 1", ... at their cells as soon as
// they appear: Chromium opens every window after its first at the first one's
// place whatever the command line asks (and sets its own size again after a
// move), so the benchmark keeps each where the program's configuration puts
// its window. One pass over the window tree every 2 ms, until ended (60 s at
// most).
// Usage: placer X,Y,W,H [X,Y,W,H...]   (cell i for "window i")
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
static int n, (*cell)[4];
// The window's title as Chromium sets it (_NET_WM_NAME), or its WM_NAME.
static char* Name(Display* d, Window w) {
  Atom type, utf8 = XInternAtom(d, "UTF8_STRING", False);
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False, utf8, &type,
                         &format, &count, &after, &data) == Success &&
      data)
    return (char*)data;
  char* name = NULL;
  return XFetchName(d, w, &name) ? name : NULL;
}
static void Visit(Display* d, Window w, int depth) {
  int index = -1;
  char* name = Name(d, w);
  if (name) {
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child;
    // Where the window is on the screen; the frame the window manager adds
    // puts it a few pixels right of and below its cell.
    if (sscanf(name, "window %d", &index) == 1 && index >= 0 && index < n &&
        XGetWindowAttributes(d, w, &a) &&
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child) &&
        (a.width != cell[index][2] || a.height != cell[index][3] || abs(x - cell[index][0]) > 40 ||
         abs(y - cell[index][1]) > 40)) {
      XMoveResizeWindow(d, w, cell[index][0], cell[index][1], cell[index][2], cell[index][3]);
      XFlush(d);
    }
    XFree(name);
  }
  if (depth >= 4) return;
  Window root, parent, *children = NULL;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; i++) Visit(d, children[i], depth + 1);
  if (children) XFree(children);
}
// Windows come and go while the tree is walked.
static int Ignore(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}
int main(int argc, char** argv) {
  XSetErrorHandler(Ignore);
  Display* d = XOpenDisplay(NULL);
  if (!d || argc < 2) return 1;
  n = argc - 1;
  cell = calloc(n, sizeof(*cell));
  for (int i = 0; i < n; i++)
    if (sscanf(argv[1 + i], "%d,%d,%d,%d", &cell[i][0], &cell[i][1], &cell[i][2], &cell[i][3]) != 4)
      return 1;
  for (int round = 0; round < 30000; round++) {
    Visit(d, DefaultRootWindow(d), 0);
    usleep(2000);
  }
  return 0;
}
