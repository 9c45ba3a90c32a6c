// The temporary file of one update: a new, empty file with a unique name in the user's temporary
// folder, held open from its creation on.
#pragma once

#include "File.h"
#include "NativeString.h"

namespace Tavro::Updater::Core {

// The download writes through file and the extraction reads through file.duplicate(), so what is
// extracted is what was downloaded whatever becomes of the name meanwhile: in a shared temporary
// folder without the sticky bit another user may rename or replace it. On Linux the file is
// readable and writable by its owner only; on Windows it is shared with nobody (any other open
// of it fails while it is held). The file stays in the folder when the object goes.
struct TempFile {
    File file; // open for reading and writing, at its start
    NativeString path; // full path it was created under
};

// Throws SystemError when the temporary folder does not take a new file.
TempFile createTempFile();

} // namespace Tavro::Updater::Core
