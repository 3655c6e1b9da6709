/* A GTK module as a program could offer one through the display's settings
   (XSETTINGS Gtk/Modules): loaded, it leaves a file beside itself named
   <module>.loaded, which the tests look for. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

void gtk_module_init(int* argc, char*** argv) {
  Dl_info info;
  if (dladdr((void*)gtk_module_init, &info) == 0 || info.dli_fname == NULL) return;
  char path[4096];
  snprintf(path, sizeof path, "%s.loaded", info.dli_fname);
  FILE* marker = fopen(path, "w");
  if (marker != NULL) fclose(marker);
}
