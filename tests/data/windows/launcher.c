/* Starts a program as a child, waits for it and exits with its status:
     launcher PROGRAM ARGS...
     launcher --pipe NAME PROGRAM ARGS...
   Built under the name explorer.exe, it stands in for the desktop's file manager
   as the program's parent. With --pipe the child's standard output is the named
   pipe \\.\pipe\NAME, whose bytes are copied to the launcher's own standard output;
   a name such as msys-1888ae32e00d56aa-pty0-to-master plays the terminal of a
   Cygwin or MSYS shell. */
#include <windows.h>
#include <wchar.h>

/* Appends one argument, quoted so that the C runtime splits it out again. */
static void append(wchar_t* line, const wchar_t* arg) {
  size_t n = wcslen(line);
  if (n) line[n++] = L' ';
  line[n++] = L'"';
  for (const wchar_t* p = arg;; ++p) {
    size_t slashes = 0;
    while (*p == L'\\') ++p, ++slashes;
    size_t factor = (*p == L'"' || *p == 0) ? 2 : 1;
    for (size_t i = 0; i < slashes * factor; ++i) line[n++] = L'\\';
    if (*p == 0) break;
    if (*p == L'"') line[n++] = L'\\';
    line[n++] = *p;
  }
  line[n++] = L'"';
  line[n] = 0;
}

int wmain(int argc, wchar_t** argv) {
  static wchar_t line[32768], path[512];
  int first = 1;
  HANDLE server = INVALID_HANDLE_VALUE, client = INVALID_HANDLE_VALUE;
  STARTUPINFOW start = {sizeof start};
  if (argc > 3 && wcscmp(argv[1], L"--pipe") == 0) {
    swprintf(path, 512, L"\\\\.\\pipe\\%ls", argv[2]);
    server = CreateNamedPipeW(path, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 65536, 65536, 0, NULL);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    client = CreateFileW(path, GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, NULL);
    if (server == INVALID_HANDLE_VALUE || client == INVALID_HANDLE_VALUE) return 3;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = client;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    first = 3;
  }
  if (argc <= first) return 2;
  for (int i = first; i < argc; ++i) append(line, argv[i]);
  PROCESS_INFORMATION child;
  if (!CreateProcessW(argv[first], line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &child)) return 3;
  if (client != INVALID_HANDLE_VALUE) {
    CloseHandle(client);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[4096];
    DWORD got, put;
    while (ReadFile(server, buffer, sizeof buffer, &got, NULL) && got > 0) WriteFile(out, buffer, got, &put, NULL);
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 3;
  GetExitCodeProcess(child.hProcess, &status);
  return (int)status;
}
