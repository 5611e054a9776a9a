/* A host that ends with a session still open, the way a configuration tool
 * closed from its window does: it opens a link, reads once, and then returns
 * from main, calls exit(), or unloads the library first, without
 * close_session. The process must then end at once.
 *
 *   exit_host LIBRARY serial PORT|pcan BUS  return|exit|unload
 *
 * The library is loaded at run time, so that "unload" can drop it with the
 * session open (FreeLibrary on Windows, dlclose elsewhere). Exit status 0
 * once the read succeeded; 1 when it did not; 2 on a usage error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#  include <windows.h>
typedef HMODULE Library;
static Library Load(const char* path) { return LoadLibraryA(path); }
static void* Symbol(Library lib, const char* name) { return (void*)GetProcAddress(lib, name); }
static int Unload(Library lib) { return FreeLibrary(lib) ? 0 : -1; }
#else
#  include <dlfcn.h>
typedef void* Library;
static Library Load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* Symbol(Library lib, const char* name) { return dlsym(lib, name); }
static int Unload(Library lib) { return dlclose(lib); }
#endif

typedef char* (*OpenSerial)(char*, int);
typedef char* (*OpenCan)(char*, char*);
typedef char* (*ReadInt)(int, int, char*);
typedef void (*FreeString)(char*);

static int Succeeded(const char* envelope) { return strncmp(envelope, "{\"ok\":true", 10) == 0; }

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: exit_host LIBRARY serial PORT|pcan BUS return|exit|unload\n");
        return 2;
    }
    const char* how = argv[4];
    Library lib = Load(argv[1]);
    if (!lib) {
        fprintf(stderr, "exit_host: cannot load %s\n", argv[1]);
        return 1;
    }
    OpenSerial open_serial = (OpenSerial)Symbol(lib, "create_serial_port");
    OpenCan open_pcan = (OpenCan)Symbol(lib, "create_pcan_port");
    ReadInt read_int = (ReadInt)Symbol(lib, "read_int");
    FreeString free_string = (FreeString)Symbol(lib, "free_string");
    if (!open_serial || !open_pcan || !read_int || !free_string) {
        fprintf(stderr, "exit_host: entry points missing\n");
        return 1;
    }

    char* opened = strcmp(argv[2], "serial") == 0 ? open_serial(argv[3], 115200)
                   : strcmp(argv[2], "pcan") == 0 ? open_pcan(argv[3], "500K")
                                                  : NULL;
    if (!opened) return 2;
    int ok = Succeeded(opened);
    if (!ok) fprintf(stderr, "exit_host: open: %s\n", opened);
    free_string(opened);
    if (ok) {
        /* The statusword of node 1. */
        char* read = read_int(1, 0x604100, "U16");
        ok = Succeeded(read);
        if (!ok) fprintf(stderr, "exit_host: read: %s\n", read);
        free_string(read);
    }
    printf("exit_host: session open, ending by %s\n", how);
    fflush(stdout);
    if (strcmp(how, "exit") == 0) exit(ok ? 0 : 1);
    if (strcmp(how, "unload") == 0 && Unload(lib) != 0) {
        fprintf(stderr, "exit_host: unloading failed\n");
        return 1;
    }
    return ok ? 0 : 1;
}
