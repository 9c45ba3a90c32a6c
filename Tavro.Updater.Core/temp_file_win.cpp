// A name from GetTempFileNameW in the user's temporary folder, the file made with CreateFileW
// (CREATE_NEW, share mode 0) and its handle kept.
#include "TempFile.h"

#include "SystemError.h"
#include "UniqueHandle.h"

#include <windows.h>

namespace Tavro::Updater::Core {

TempFile createTempFile()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH)
        throwLastError();
    // A nonzero uUnique only forms the name, so the file is created here, by the handle that is
    // kept: GetTempFileNameW's own creation would close it again before anyone could hold it.
    // CREATE_NEW refuses a name that is taken; the next number is tried then.
    const UINT first = (GetCurrentProcessId() ^ GetTickCount()) & 0xFFFF;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        const UINT unique = (first + i) % 0xFFFF + 1;
        wchar_t name[MAX_PATH];
        if (GetTempFileNameW(folder, L"tmp", unique, name) == 0)
            throwLastError();
        UniqueHandle file(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file)
            return {File(std::move(file)), name};
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            throwLastError();
    }
    throwSystemError(ERROR_FILE_EXISTS);
}

} // namespace Tavro::Updater::Core
