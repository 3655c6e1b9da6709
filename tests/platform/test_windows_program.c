/* A stand-in for a program the exam launches: plain Xlib windows whose kind the
 * tests choose. Prints "NAME 0xID" for every window it creates, then "ready"
 * once its requests have reached the server, and runs until it is terminated.
 *
 *   test_windows_program [--title T] [--second-title T] [--only main|untitled|owned|none]
 *                        [--minimised] [--no-pid] [--geometry WxH+X+Y] [--log FILE] [FILE]
 *   test_windows_program --close WINDOW
 *
 * By default it shows a titled main window, a dialog owned by it
 * (WM_TRANSIENT_FOR) and an untitled window. --only untitled shows just the
 * untitled window; --only owned shows just the dialog (its owner exists but is
 * never mapped); --only none shows nothing. --second-title adds another titled
 * top-level window. --minimised starts the titled windows minimised. --no-pid
 * leaves out _NET_WM_PID, as programs without a toolkit do. --geometry places
 * and sizes the titled main window.
 *
 * As the program a browser hands a download to, it takes the file as its one
 * plain argument, and --log appends what it does to FILE, line by line, so a
 * test that did not start it can follow it: "pid N", "file PATH", the window
 * lines, "ready", "focus in 0xID" and "focus out 0xID" as the keyboard focus
 * comes and goes, then "SIGTERM" when it is asked to terminate or "closed" when
 * its window is closed through the window manager; either way it then ends
 * with status 0.
 *
 * --close WINDOW asks the window manager to close that window (as its close
 * button does) and ends; it stands in for a person closing a program.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static Display* display;
static int set_pid = 1;
static int minimised = 0;
static int log_fd = -1;

// One line to standard output and, with --log, to the log file.
static void Say(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (length < 0) return;
  if (length > (int)sizeof line - 2) length = (int)sizeof line - 2;
  line[length++] = '\n';
  fwrite(line, 1, (size_t)length, stdout);
  fflush(stdout);
  if (log_fd >= 0 && write(log_fd, line, (size_t)length) < 0) perror("log");
}

// Only async-signal-safe calls: the marker, then the end.
static void OnTerminate(int signal_number) {
  (void)signal_number;
  static const char marker[] = "SIGTERM\n";
  if (log_fd >= 0 && write(log_fd, marker, sizeof marker - 1) < 0) _exit(3);
  _exit(0);
}

static int Close(const char* id) {
  char* end = NULL;
  errno = 0;
  const unsigned long window = strtoul(id, &end, 0);
  if (errno != 0 || end == id || *end != '\0') {
    fprintf(stderr, "bad window id %s\n", id);
    return 2;
  }
  Display* connection = XOpenDisplay(NULL);
  if (connection == NULL) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = (Window)window;
  event.xclient.message_type = XInternAtom(connection, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // source: a pager, as a person's click on a close button
  XSendEvent(connection, DefaultRootWindow(connection), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(connection, False);
  XCloseDisplay(connection);
  return 0;
}

static Window Create(const char* name, const char* title, int x, int y, unsigned width,
                     unsigned height) {
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
  attributes.event_mask = StructureNotifyMask | FocusChangeMask;
  Window window =
      XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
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
  size.width = (int)width;
  size.height = (int)height;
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
  Say("%s 0x%lx", name, (unsigned long)window);
  return window;
}

int main(int argc, char** argv) {
  const char* title = "Main";
  const char* second_title = NULL;
  const char* only = NULL;
  const char* log_path = NULL;
  const char* file = NULL;
  int x = 100, y = 100;
  unsigned width = 320, height = 240;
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
    } else if (strcmp(argv[i], "--geometry") == 0 && i + 1 < argc) {
      const int mask = XParseGeometry(argv[++i], &x, &y, &width, &height);
      if ((mask & (XValue | YValue | WidthValue | HeightValue)) !=
              (XValue | YValue | WidthValue | HeightValue) ||
          (mask & (XNegative | YNegative)) != 0 || width == 0 || height == 0) {
        fprintf(stderr, "bad geometry %s\n", argv[i]);
        return 2;
      }
    } else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      log_path = argv[++i];
    } else if (strcmp(argv[i], "--close") == 0 && i + 1 < argc && argc == 3) {
      return Close(argv[++i]);
    } else if (strncmp(argv[i], "--", 2) != 0 && file == NULL) {
      file = argv[i];
    } else {
      fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  if (log_path != NULL) {
    log_fd = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log_fd < 0) {
      perror(log_path);
      return 1;
    }
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, NULL);
  Say("pid %ld", (long)getpid());
  if (file != NULL) Say("file %s", file);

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
    Window main_window = Create("main", title, x, y, width, height);
    Window dialog = Create("dialog", dialog_title, 200, 200, 320, 240);
    XSetTransientForHint(display, dialog, main_window);
    if (show_main) XMapWindow(display, main_window);
    if (show_owned) XMapWindow(display, dialog);
  }
  if (show_untitled) XMapWindow(display, Create("untitled", NULL, 300, 300, 320, 240));
  if (second_title != NULL) XMapWindow(display, Create("second", second_title, 400, 100, 320, 240));

  XSync(display, False);
  Say("ready");

  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == delete_window) break;
    // Focus that moves between windows, not the pointer's or a grab's passing focus.
    if ((event.type == FocusIn || event.type == FocusOut) &&
        (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) &&
        event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior) {
      Say("focus %s 0x%lx", event.type == FocusIn ? "in" : "out",
          (unsigned long)event.xfocus.window);
    }
  }
  Say("closed");
  XCloseDisplay(display);
  return 0;
}
