#pragma once

class QFile;
class QString;

namespace kobarin {

// Flushes the file's buffers and asks the system to put its bytes on the disk, so that what
// is recorded as written survives the program or the machine stopping. False on failure.
bool SyncToDisk(QFile& file);

// Puts the file at from in the place of to in one step, replacing a file that is there.
// False (and nothing moved) when that cannot be done, as onto a folder.
bool MoveIntoPlace(const QString& from, const QString& to);

}  // namespace kobarin
