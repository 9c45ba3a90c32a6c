// Deflate64 inflater.
#include "Deflate64.h"

namespace Tavro::Updater::Core {

void inflate64(const Deflate64Input&, const Deflate64Output&) { throw Deflate64Error("Deflate64 is not supported yet"); }

} // namespace Tavro::Updater::Core
