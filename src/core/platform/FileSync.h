#pragma once

class QFile;

namespace kobarin {

// Flushes the file's buffers and asks the system to put its bytes on the disk, so that what
// is recorded as written survives the program or the machine stopping. False on failure.
bool SyncToDisk(QFile& file);

}  // namespace kobarin
