// Qt text and native strings, chosen by the native character type.
#include "NativeText.h"

namespace Tavro::Updater {

namespace {
// Overloads on the native character type pick the conversion without platform conditionals.
std::string nativeOf(const QString& text, char) { return text.toStdString(); }
[[maybe_unused]] std::wstring nativeOf(const QString& text, wchar_t) { return text.toStdWString(); }
} // namespace

Core::NativeString toNative(const QString& text)
{
    return nativeOf(text, Core::NativeChar{});
}

QString fromNative(Core::NativeStringView text)
{
    return QString::fromStdString(Core::toUtf8(text));
}

} // namespace Tavro::Updater
