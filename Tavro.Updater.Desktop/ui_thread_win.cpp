// Windows: the UI thread lives in a single-threaded apartment, as the clipboard, drag and drop
// and the shell's dialogs require; it is entered before Qt starts.
#include "UiThread.h"

#include <objbase.h>

namespace Tavro::Updater::Desktop {

UiThreadApartment::UiThreadApartment()
{
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: already in this apartment, which still needs the matching CoUninitialize.
    _entered = SUCCEEDED(result);
}

UiThreadApartment::~UiThreadApartment()
{
    if (_entered)
        CoUninitialize();
}

} // namespace Tavro::Updater::Desktop
