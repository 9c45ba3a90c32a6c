// The main thread as the UI thread: on Windows a single-threaded COM apartment for as long as
// this object lives; nothing to do elsewhere.
#pragma once

namespace Tavro::Updater::Desktop {

class UiThreadApartment {
public:
    UiThreadApartment();
    ~UiThreadApartment();
    UiThreadApartment(const UiThreadApartment&) = delete;
    UiThreadApartment& operator=(const UiThreadApartment&) = delete;

private:
    bool _entered = false;
};

} // namespace Tavro::Updater::Desktop
