// The one owner of an operating-system handle: a file descriptor on Linux, a HANDLE on Windows.
// Whatever holds one holds it in this type, so that it is closed exactly once, also on every
// error path, and never by hand.
#pragma once

#include <utility>

namespace Tavro::Updater::Core {

// The system's own handle type and the value an empty owner holds. HANDLE is void* in the
// Windows headers, which this header keeps out of everything that includes it.
#ifdef _WIN32
using NativeHandle = void*;
inline constexpr NativeHandle noHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle noHandle = -1;
#endif

class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    // Takes ownership. A value that names no handle (-1 on Linux; null or INVALID_HANDLE_VALUE on
    // Windows, as OpenProcess and CreateFileW fail) makes an empty owner; the system's last error
    // is left as the failed call set it.
    explicit UniqueHandle(NativeHandle handle) noexcept : handle_(valid(handle) ? handle : noHandle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    NativeHandle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != noHandle; }

    // Gives the handle up without closing it.
    NativeHandle release() noexcept { return std::exchange(handle_, noHandle); }
    // Closes the handle held, if any, and takes the new one.
    void reset(NativeHandle handle = noHandle) noexcept
    {
        const NativeHandle old = std::exchange(handle_, valid(handle) ? handle : noHandle);
        if (old != noHandle)
            closeQuietly(old);
    }
    // Closes the handle now, so that a failure only the close reveals (a delayed write error) is
    // reported: throws SystemError. The owner is empty afterwards, whether or not it throws.
    void close();

private:
    static bool valid(NativeHandle handle) noexcept;
    static void closeQuietly(NativeHandle handle) noexcept;

    NativeHandle handle_ = noHandle;
};

} // namespace Tavro::Updater::Core
