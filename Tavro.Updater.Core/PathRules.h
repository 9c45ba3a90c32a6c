// How an entry's name becomes a path in the installation folder, and whether that path stays
// inside it. Windows: backslash and slash separators, drive letters, case-insensitive. Linux: the
// slash alone separates (a backslash is part of a name), case-sensitive.
#pragma once

#include "NativeString.h"

namespace Tavro::Updater::Core {

// Whether c separates path segments on this system.
bool isSeparator(NativeChar c);
// The separator this system writes: a backslash on Windows, a slash on Linux.
NativeChar preferredSeparator();
// Whether two path texts name the same path as this system compares names: ordinal, ignoring
// letter case on Windows.
bool samePathText(NativeStringView a, NativeStringView b);

// The folder joined with an entry's full name:
//   empty name                                   -> the folder itself
//   begins with a backslash or a slash           -> the name alone
//   begins with an ASCII letter and a colon      -> the name alone
//   anything else                                -> folder, separator, name (no separator added
//                                                   when the folder already ends in one)
// The separator added is a backslash on Windows, a slash on Linux. A name taken alone that is not
// absolute on Linux ("\x", "C:\x") resolves against the current folder like any relative path.
NativeString combinePath(NativeStringView folder, NativeStringView name);

// The part of path before its last separator, trailing separators removed; a root keeps its
// separator ("C:\", "/"). Empty when path holds no separator. For "a/b/" it is "a/b".
NativeString parentFolder(NativeStringView path);

// The absolute form of path: against the current folder when relative, "." and ".." resolved,
// a trailing separator kept. Windows: GetFullPathNameW, which also turns slashes into
// backslashes. Linux: lexical, no symbolic link is looked up. Throws SystemError.
NativeString fullPath(const NativeString& path);

// Whether fullTarget lies inside fullFolder: it begins with fullFolder followed by a separator
// (none added when fullFolder ends in one) and goes on after it. The folder itself is not
// inside. Both are full paths; letter case is ignored on Windows only.
bool isInside(NativeStringView fullTarget, NativeStringView fullFolder);

// Whether a folder (not a file) exists at path; a symbolic link to a folder counts.
bool folderExists(const NativeString& path);

// Creates the one folder at path; an existing folder there is fine. Throws SystemError.
void createFolder(const NativeString& path);

// Creates the folder at the full path, with every missing folder above it. Throws SystemError
// when one cannot be created (a file stands in the way, access is denied, the name is invalid).
void createFolders(const NativeString& path);

} // namespace Tavro::Updater::Core
