/* A stand-in for a program the exam launches: plain Xlib windows whose kind the
 * tests choose. Prints "NAME 0xID" for every window it creates, then "ready"
 * once its requests have reached the server, and runs until it is terminated.
 *
 *   test_windows_program [--title T] [--second-title T] [--only main|untitled|owned|none]
 *                        [--minimised] [--no-pid]
 *
 * By default it shows a titled main window, a dialog owned by it
 * (WM_TRANSIENT_FOR) and an untitled window. --only untitled shows just the
 * untitled window; --only owned shows just the dialog (its owner exists but is
 * never mapped); --only none shows nothing. --second-title adds another titled
 * top-level window. --minimised starts the titled windows minimised. --no-pid
 * leaves out _NET_WM_PID, as programs without a toolkit do.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static Display* display;
static int set_pid = 1;
static int minimised = 0;

static Window Create(const char* name, const char* title, int x, int y) {
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
  attributes.event_mask = StructureNotifyMask | FocusChangeMask;
  Window window =
      XCreateWindow(display, DefaultRootWindow(display), x, y, 320, 240, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);

  XWMHints hints;
  memset(&hints, 0, sizeof hints);
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = minimised && title != NULL ? IconicState : NormalState;
  XSetWMHints(display, window, &hints);

  XSizeHints size;
  memset(&size, 0, sizeof size);
  size.flags = USPosition | USSize;
  size.x = x;
  size.y = y;
  size.width = 320;
  size.height = 240;
  XSetWMNormalHints(display, window, &size);

  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &delete_window, 1);

  if (title != NULL) {
    XStoreName(display, window, title);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    (const unsigned char*)title, (int)strlen(title));
  }
  if (set_pid) {
    long pid = (long)getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, (const unsigned char*)&pid, 1);
  }
  printf("%s 0x%lx\n", name, (unsigned long)window);
  return window;
}

int main(int argc, char** argv) {
  const char* title = "Main";
  const char* second_title = NULL;
  const char* only = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
      title = argv[++i];
    } else if (strcmp(argv[i], "--second-title") == 0 && i + 1 < argc) {
      second_title = argv[++i];
    } else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (strcmp(argv[i], "--minimised") == 0) {
      minimised = 1;
    } else if (strcmp(argv[i], "--no-pid") == 0) {
      set_pid = 0;
    } else {
      fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  const int all = only == NULL;
  const int show_untitled = all || strcmp(only, "untitled") == 0;
  const int show_owned = all || strcmp(only, "owned") == 0;
  const int show_main = all || strcmp(only, "main") == 0;

  if (show_main || show_owned) {
    char dialog_title[256];
    snprintf(dialog_title, sizeof dialog_title, "%s dialog", title);
    Window main_window = Create("main", title, 100, 100);
    Window dialog = Create("dialog", dialog_title, 200, 200);
    XSetTransientForHint(display, dialog, main_window);
    if (show_main) XMapWindow(display, main_window);
    if (show_owned) XMapWindow(display, dialog);
  }
  if (show_untitled) XMapWindow(display, Create("untitled", NULL, 300, 300));
  if (second_title != NULL) XMapWindow(display, Create("second", second_title, 400, 100));

  XSync(display, False);
  printf("ready\n");
  fflush(stdout);

  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == delete_window) break;
  }
  XCloseDisplay(display);
  return 0;
}
