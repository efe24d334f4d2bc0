/* Holds a file the way kest holds the temporary file it writes (open for writing, shared
   only for deletion) until its standard input ends, then deletes it by name while still
   holding it, as kest's Ctrl+C handler does:
     hold FILE
   Says "held" on standard output once the file is open; exits with 0 when the file was
   made and deleted, 2 when it could not be made, 3 when it could not be deleted. */
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_DELETE, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD got;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &got, NULL);
  char byte;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, NULL) && got != 0) {
  }
  const BOOL deleted = DeleteFileW(argv[1]);
  CloseHandle(file);
  return deleted ? 0 : 3;
}
